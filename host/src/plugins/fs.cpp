/*
 * Writes bytes sent by a page to a path the user picked in the save dialog. FsPlugin::handle reads
 * the arguments, takes the path's grant, decodes the base64 contents and passes the write to
 * App::spawn, whose task answers the call. write_file_atomically fills a temporary file and
 * renames it over the target, so a failed write leaves an existing file as it was.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <glib.h>

#include "fw/app.hpp"
#include "plugins/plugins.hpp"

namespace plugins {

bool write_file_atomically(const std::string& path, const std::string& bytes, std::string* error) {
  // Reads errno at the moment it is called, so the error paths save errno before close and unlink,
  // which may change it, and put it back afterwards.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  // The temporary file lies beside the target because rename cannot cross file systems.
  // "/tmp/a.csv" gives "/tmp/.a.csv.XXXXXX".
  std::string tmpl = std::string(dir) + "/." + base + ".XXXXXX";
  g_free(dir);
  g_free(base);
  // g_mkstemp_full replaces the X characters in place, so it needs a writable, terminated buffer;
  // the buffer then holds the real name.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create " + path);
  std::size_t off = 0;
  // write may accept only part of the data, so the loop continues at `off`; an interrupted call is
  // simply repeated.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(name.data());
      errno = e;
      return fail("cannot write " + path);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(name.data());
    errno = e;
    return fail("cannot write " + path);
  }
  // Comes after fsync, so the target's name never points to data that has not been flushed.
  if (::rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(name.data());
    errno = e;
    return fail("cannot write " + path);
  }
  return true;
}

namespace {

// The bytes are converted in slices of 0x8000 (32768), because apply passes each byte as an
// argument and engines limit how many a call can take.
constexpr const char* kScript = R"JS(
var encoder = new TextEncoder(), b64 = window.btoa.bind(window), fromCharCode = String.fromCharCode;
function base64(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i += 0x8000) s += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return b64(s);
}
api.fs = {
  writeFile: function (path, data) {
    var bytes = typeof data === 'string' ? encoder.encode(data)
      : data instanceof Uint8Array ? data : data instanceof ArrayBuffer ? new Uint8Array(data) : null;
    if (!bytes) return Promise.reject('writeFile takes a string, a Uint8Array or an ArrayBuffer');
    return invoke('plugin:fs|write_file', { path: path, contents: base64(bytes) });
  }
};
)JS";

class FsPlugin final : public fw::Plugin {
 public:
  explicit FsPlugin(std::shared_ptr<SaveGrants> g) : grants_(std::move(g)) {}
  std::string name() const override { return "fs"; }
  std::string page_script(fw::App&) const override { return kScript; }
  bool handle(fw::Invoke& call, std::string_view command) override {
    if (command != "write_file") return false;
    std::string path, contents;
    if (!fw::read_arg(call, "path", path) || !fw::read_arg(call, "contents", contents)) return true;
    // Only a path the save dialog returned, and only once.
    if (!grants_->take(path)) {
      call.responder->reject("forbidden path: " + path);
      return true;
    }
    gsize len = 0;
    guchar* raw = g_base64_decode(contents.c_str(), &len);
    // The explicit length keeps zero bytes in the data.
    std::string bytes(reinterpret_cast<char*>(raw), len);
    g_free(raw);
    // The task may outlive both the call and this function, so it captures its own copies.
    auto grants = grants_;
    auto r = call.responder;
    call.app.spawn([grants, r, path, bytes = std::move(bytes)] {
      std::string err;
      if (write_file_atomically(path, bytes, &err)) {
        r->resolve(nullptr);
      } else {
        // The grant goes back before the rejection, so a retry made from the page's error handler
        // finds it.
        grants->add(path);  // the user may try again with the same choice
        r->reject(err);
      }
    });
    return true;
  }

 private:
  std::shared_ptr<SaveGrants> grants_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_fs(std::shared_ptr<SaveGrants> grants) {
  return std::make_unique<FsPlugin>(std::move(grants));
}

}  // namespace plugins
