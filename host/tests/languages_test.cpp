/*
 * Checks how locale names reported by a desktop become language tags. Encoding and modifier are
 * dropped and the underscore becomes a hyphen, so "es_ES.UTF-8" gives "es-ES"; repeats go, and the
 * order stays. When no usable name is left, the result is "en-US".
 */
#include <gtest/gtest.h>

#include "platform/languages.hpp"

namespace {

struct LanguageCase {
  // Becomes part of the test's name, where gtest takes letters, digits and underscores: hence
  // C_UTF8.
  const char* name;
  std::vector<std::string> reported;
  std::vector<std::string> want;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguagesTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguagesTest, GivesTagsTheWebViewsAccept) {
  EXPECT_EQ(platform::language_tags(GetParam().reported), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LanguagesTest,
    ::testing::Values(
        LanguageCase{"C", {"C"}, {"en-US"}},
        LanguageCase{"POSIX", {"POSIX"}, {"en-US"}},
        LanguageCase{"C_UTF8", {"C.UTF-8", "C"}, {"en-US"}},
        LanguageCase{"Spanish", {"es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C"}, {"es-ES", "es"}},
        LanguageCase{"Modifier", {"de_DE@euro", "de", "C"}, {"de-DE", "de"}},
        LanguageCase{"LanguageList", {"pt_BR", "fr_FR.UTF-8", "pt_BR"}, {"pt-BR", "fr-FR"}},
        LanguageCase{"LatinAmerica", {"es_419"}, {"es-419"}},
        LanguageCase{"Nothing", {}, {"en-US"}},
        LanguageCase{"NotALanguage", {"", "1234", "en_United"}, {"en-US"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
