/*
 * Builds the texts for argument errors, checks labels and app URIs, and creates and compares the
 * invoke key. The helpers share no state and can be called in any order. app_url leans on
 * is_app_uri to tell a full app address from a bare path.
 */
#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

#include <glib.h>

#include "fw/app.hpp"
#include "fw/invoke.hpp"

namespace fw {

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

bool valid_label(std::string_view label) {
  if (label.empty() || !g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr))
    return false;
  const char* p = label.data();
  const char* end = p + label.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

bool is_app_uri(std::string_view uri) {
  // The origin must end right there: "trader://localhost.evil/" and "trader://localhost@evil/"
  // share the prefix but name other hosts.
  if (!uri.starts_with(kOrigin)) return false;
  std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string app_url(std::string_view path) {
  if (is_app_uri(path)) return std::string(path);
  std::string p(path);
  // Whatever is not on the app origin is taken as a path. "a.html" becomes "/a.html" and an empty
  // path "/"; without the slash the text would run on into the host name.
  if (p.empty() || p[0] != '/') p = "/" + p;
  return std::string(kOrigin) + p;
}

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences of all bytes are gathered without an early exit, so the time taken does not show
  // where the first mismatch lies.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string new_invoke_key() {
  unsigned char raw[32];
  std::size_t got = 0;
  // getrandom may fill less than was asked for, so each round goes on after the bytes already
  // there.
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) throw std::runtime_error("no system randomness for the invoke key");
    got += static_cast<std::size_t>(n);
  }
  std::string key;
  // Two digits and the terminator; 32 bytes thus give a key of 64 characters.
  char hex[3];
  for (unsigned char c : raw) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    key += hex;
  }
  return key;
}

}  // namespace fw
