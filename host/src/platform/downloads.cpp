#include "platform/downloads.hpp"

#include <mutex>

#include <glib.h>
#include <glib/gstdio.h>

namespace platform {

namespace {
std::mutex mu;
std::string chosen;

// Longest stem kept, in bytes: with a suffix and an extension it stays within a file name's 255.
constexpr std::size_t kMaxStem = 200;

std::string clean_name(const std::string& offered) {
  const auto slash = offered.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? offered : offered.substr(slash + 1);
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  const auto first = out.find_first_not_of(". ");
  out = first == std::string::npos ? "" : out.substr(first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (!g_utf8_validate(out.c_str(), static_cast<gssize>(out.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(out.c_str(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  return out.empty() ? "download" : out;
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string cut(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}
}  // namespace

void set_download_folder(std::string folder) {
  std::lock_guard<std::mutex> lock(mu);
  chosen = std::move(folder);
}

std::string download_folder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(mu);
    folder = chosen;
  }
  if (folder.empty()) {
    const gchar* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    folder = desktop && *desktop ? desktop : fallback;
    g_free(fallback);
  }
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

std::string unique_file_path(const std::string& folder, const std::string& name,
                             const std::function<bool(const std::string&)>& taken) {
  const std::string clean = clean_name(name);
  const auto dot = clean.find_last_of('.');
  // "report.csv" → "report" + ".csv"; a name without a dot, or with a long tail after its last one, has none.
  const bool has_ext = dot != std::string::npos && dot > 0 && clean.size() - dot <= 16;
  const std::string stem = cut(has_ext ? clean.substr(0, dot) : clean, kMaxStem);
  const std::string ext = has_ext ? clean.substr(dot) : "";
  for (int n = 1;; ++n) {
    const std::string file = n == 1 ? stem + ext : stem + " (" + std::to_string(n) + ")" + ext;
    gchar* path = g_build_filename(folder.c_str(), file.c_str(), nullptr);
    std::string candidate = path;
    g_free(path);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace platform
