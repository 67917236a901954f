/*
 * Takes one file out of a gzip-compressed tar held in memory and swaps it in for an executable on
 * disk, with a way back. extract_from_tar_gz inflates the whole archive, then walks its 512-byte
 * headers until the wanted name turns up; the bytes it returns can go to replace_executable. The
 * functions that replace, discard and restart share no state but the backup file named by
 * backup_path, so discarding it removes what exec_installed would fall back on.
 */
#include "update/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gio/gio.h>

namespace update {

namespace {

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

std::optional<std::string> gunzip(std::string_view data, std::string* error) {
  GConverter* z = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  std::string out;
  char buf[64 * 1024];
  const char* in = data.data();
  gsize left = data.size();
  for (;;) {
    gsize read = 0, written = 0;
    GError* err = nullptr;
    // INPUT_AT_END says no more input will follow, so a cut-off archive ends in an error instead
    // of a wait for more. Each pass yields at most one buffer of output.
    GConverterResult r = g_converter_convert(z, in, left, buf, sizeof buf, G_CONVERTER_INPUT_AT_END, &read,
                                             &written, &err);
    if (r == G_CONVERTER_ERROR) {
      fail(error, std::string("the package is not a gzip archive: ") + err->message);
      g_error_free(err);
      g_object_unref(z);
      return std::nullopt;
    }
    out.append(buf, written);
    in += read;
    left -= read;
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(z);
  return out;
}

std::uint64_t octal(const unsigned char* p, std::size_t n, bool* ok) {
  // The top bit marks the binary form; the other bits are a big-endian number. An octal field of
  // "00000001750" gives 1000.
  if (p[0] & 0x80) {  // base-256, for sizes beyond the octal field
    std::uint64_t v = p[0] & 0x7f;
    for (std::size_t i = 1; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) v = v * 8 + (p[i] - '0');
  for (; i < n; ++i)
    if (p[i] != 0 && p[i] != ' ') *ok = false;
  return v;
}

std::string field(const unsigned char* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// The "path" record of a pax extended header, if any.
std::string pax_path(std::string_view records) {
  std::string path;
  while (!records.empty()) {
    auto space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t len = 0;
    for (char c : records.substr(0, space)) len = len * 10 + static_cast<std::size_t>(c - '0');
    // The length counts its own digits, the space and the newline: in "16 path=app/bin" plus
    // newline, len is 16, space is 2 and kv gets 12 characters. Requiring len > space also rules
    // out zero, so each round moves forward.
    if (len <= space || len > records.size()) break;
    std::string_view kv = records.substr(space + 1, len - space - 2);  // without the newline
    if (kv.starts_with("path=")) path = kv.substr(5);
    records.remove_prefix(len);
  }
  return path;
}

std::string normalized(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

}  // namespace

std::optional<std::string> extract_from_tar_gz(std::string_view archive, std::string_view name,
                                               std::string* error) {
  auto tar = gunzip(archive, error);
  if (!tar) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(tar->data());
  const std::size_t size = tar->size();
  std::string next_name;  // from a long-name or pax header before the entry
  for (std::size_t at = 0; at + 512 <= size;) {
    const unsigned char* h = data + at;
    // A zero block ends the archive. Without this test it would be reported as damaged, since the
    // sum below would be 256 (eight spaces) against a stored 0.
    if (std::all_of(h, h + 512, [](unsigned char c) { return c == 0; })) break;
    bool ok = true;
    const std::uint64_t stored_sum = octal(h + 148, 8, &ok);
    std::uint64_t sum = 0;
    // The checksum is defined with its own eight bytes read as spaces.
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    const std::uint64_t len = octal(h + 124, 12, &ok);
    if (!ok || sum != stored_sum) return fail(error, "the package's archive is damaged"), std::nullopt;
    const std::size_t body = at + 512;
    // Comparing with the bytes left, rather than adding len to body, cannot overflow on a huge
    // length; the loop condition keeps size - body from going below zero.
    if (len > size - body) return fail(error, "the package's archive is truncated"), std::nullopt;
    const std::string_view content(tar->data() + body, len);
    const char type = static_cast<char>(h[156]);

    std::string entry = field(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      std::string prefix = field(h + 345, 155);
      if (!prefix.empty()) entry = prefix + "/" + entry;
    }
    if (type == 'L') {
      next_name = field(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    } else if (type == 'x') {
      next_name = pax_path(content);
    } else {
      // A long name belongs to the next entry alone, so it is cleared even when that entry is not
      // the one wanted.
      if (!next_name.empty()) entry = next_name;
      next_name.clear();
      if ((type == '0' || type == '\0') && normalized(entry) == name) return std::string(content);
    }
    // Contents are padded to whole blocks: 1000 bytes take 1024, 512 take 512 and an empty file
    // takes none.
    at = body + (len + 511) / 512 * 512;
  }
  return fail(error, "the package holds no file \"" + std::string(name) + "\""), std::nullopt;
}

std::string backup_path(const std::string& executable) { return executable + ".old"; }

bool replace_executable(const std::string& executable, const std::string& bytes, std::string* error) {
  namespace fs = std::filesystem;
  struct stat st {};
  if (stat(executable.c_str(), &st) != 0)
    return fail(error, "the executable " + executable + " is not there: " + std::strerror(errno));
  const fs::path target(executable);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. mkstemp fills in the X's in place, so tmp then holds the real name.
  std::string tmp = (target.parent_path() / ("." + target.filename().string() + ".new-XXXXXX")).string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail(error, "cannot write beside " + executable + ": " + std::strerror(errno));
  auto abandon = [&](std::string why) {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return fail(error, std::move(why) + ": " + std::strerror(errno));
  };
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("writing the new executable failed");
    off += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file without execute permission, so the old mode is carried over with
  // owner read and execute added: 0644 becomes 0744. The fsync comes before the rename so that the
  // name is not switched to data still unwritten.
  if (fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0 || fsync(fd) != 0)
    return abandon("preparing the new executable failed");
  close(fd);
  // Keeps abandon from closing the descriptor a second time.
  fd = -1;

  const std::string backup = backup_path(executable);
  // link refuses an existing name, so an earlier backup has to go first.
  unlink(backup.c_str());
  // A hard link keeps the old file alive under a second name after the rename; the copy serves
  // file systems without hard links.
  if (link(executable.c_str(), backup.c_str()) != 0) {
    std::error_code ec;
    if (!fs::copy_file(executable, backup, ec)) return abandon("keeping the old executable failed");
  }
  if (rename(tmp.c_str(), executable.c_str()) != 0) {
    int saved = errno;
    unlink(backup.c_str());
    errno = saved;
    return abandon("putting the new executable in place failed");
  }
  // Syncing the directory makes the rename itself last through a crash. A failure here is ignored,
  // as the new file is already in place.
  if (int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void discard_backup(const std::string& executable) { unlink(backup_path(executable).c_str()); }

void exec_installed(const std::string& executable, char* const argv[], char* const envp[]) {
  execve(executable.c_str(), argv, envp);
  // execve returns only on failure. This first error is what the caller finds in errno, whatever
  // happens to the backup.
  const int failed = errno;
  const std::string backup = backup_path(executable);
  if (access(backup.c_str(), X_OK) == 0 && rename(backup.c_str(), executable.c_str()) == 0)
    execve(executable.c_str(), argv, envp);
  errno = failed;
}

const std::string& running_executable() {
  // Resolved once and kept, because after a replacement the /proc link no longer gives the
  // original path. The first call must therefore come before replace_executable; the result is
  // empty if resolving fails.
  static const std::string path = [] {
    std::error_code ec;
    auto p = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return path;
}

}  // namespace update
