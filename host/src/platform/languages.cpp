/*
 * Turns locale names into language tags. preferred_languages passes GLib's list to language_tags,
 * which converts each name with language_tag, drops rejects and repeats, and keeps the order.
 */
#include "platform/languages.hpp"

#include <algorithm>
#include <cctype>

#include <glib.h>

namespace platform {

namespace {
bool all_of(std::string_view s, int (*pred)(int)) {
  // An empty text fails. Going through unsigned char keeps bytes above 127 in the range the ctype
  // functions accept.
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](unsigned char c) { return pred(c) != 0; });
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::optional<std::string> language_tag(std::string_view name) {
  // language[_territory][.codeset][@modifier]: codeset and modifier say nothing of the language.
  name = name.substr(0, name.find_first_of(".@"));
  const auto bar = name.find('_');
  const std::string_view lang = name.substr(0, bar);
  // The length limits are what reject "C" and "POSIX".
  if (lang.size() < 2 || lang.size() > 3 || !all_of(lang, isalpha)) return std::nullopt;
  std::string tag = lower(lang);
  if (bar != std::string_view::npos) {
    const std::string_view region = name.substr(bar + 1);
    const bool alpha2 = region.size() == 2 && all_of(region, isalpha);
    const bool digit3 = region.size() == 3 && all_of(region, isdigit);
    // "es_419" passes as "es-419", but "zh_Hant" is rejected whole, not shortened to "zh".
    if (!alpha2 && !digit3) return std::nullopt;
    tag += "-" + upper(region);
  }
  return tag;
}

std::vector<std::string> language_tags(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // GLib lists variants of one locale: "de_DE.UTF-8", "de_DE" and "de" shrink to "de-DE" and "de",
  // since the codeset is cut off.
  for (const auto& n : names)
    if (auto tag = language_tag(n); tag && std::find(out.begin(), out.end(), *tag) == out.end())
      out.push_back(*tag);
  if (out.empty()) out.push_back("en-US");
  return out;
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  return language_tags(names);
}

}  // namespace platform
