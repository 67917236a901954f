#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
// A POSIX locale name ("es_ES.UTF-8", "de_DE@euro") as a BCP 47 tag ("es-ES");
// nothing for the C and POSIX locales and for names that are not a language.
std::optional<std::string> language_tag(std::string_view posix_name);
// The tags of `names` in their order, each once; "en-US" when none is a language.
std::vector<std::string> language_tags(const std::vector<std::string>& names);
// The desktop's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) as tags.
std::vector<std::string> preferred_languages();
}  // namespace platform
