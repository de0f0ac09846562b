/*
 * A table-driven check that UI language tags are derived from the locale variables of a fake
 * environment. A LANGUAGE list comes first, then LC_ALL, then LC_MESSAGES, then LANG. The codeset
 * and modifier are stripped and the underscore becomes a hyphen.
 */
#include "platform/ui_languages.h"

#include <map>

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace vorlen::platform {
namespace {

// One row of the table: name becomes the test's suffix, vars are the only variables set, and
// expected is the whole ordered result.
struct LanguageCase {
    const char* name;
    std::map<std::string, std::string> vars;
    std::vector<std::string> expected;
};

class PreferredLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PreferredLanguages, FollowTheLocaleVariables) {
    EXPECT_EQ(preferred_ui_languages(testing::fake_environment(GetParam().vars)), GetParam().expected);
}

// The rows cover the edge cases. C, C.UTF-8 and POSIX yield no language, and an empty variable
// counts as unset. A LANGUAGE list drops empty items, C, and tags that are already listed once
// normalized, so es_ES and es_ES.UTF-8 give one es-ES. When nothing in the list is left, the
// lookup falls back to the other variables.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferredLanguages,
    ::testing::Values(
        LanguageCase{"nothing_set", {}, {}}, LanguageCase{"lang_with_codeset", {{"LANG", "en_US.UTF-8"}}, {"en-US"}},
        LanguageCase{"codeset_and_modifier", {{"LANG", "de_AT.ISO-8859-15@euro"}}, {"de-AT"}},
        LanguageCase{"modifier_only", {{"LANG", "sr_RS@latin"}}, {"sr-RS"}},
        LanguageCase{"language_alone", {{"LANG", "fr"}}, {"fr"}}, LanguageCase{"c_gives_none", {{"LANG", "C"}}, {}},
        LanguageCase{"c_utf8_gives_none", {{"LANG", "C.UTF-8"}}, {}},
        LanguageCase{"posix_gives_none", {{"LANG", "POSIX"}}, {}},
        LanguageCase{"lc_all_before_lang", {{"LC_ALL", "pl_PL.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"pl-PL"}},
        LanguageCase{"lc_messages_before_lang", {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"ja-JP"}},
        LanguageCase{"lc_all_c_overrides_messages", {{"LC_ALL", "C"}, {"LC_MESSAGES", "ja_JP"}}, {}},
        LanguageCase{"empty_lc_all_is_unset", {{"LC_ALL", ""}, {"LANG", "it_IT.UTF-8"}}, {"it-IT"}},
        LanguageCase{"language_list_in_order",
                     {{"LANGUAGE", "pt_BR:pt:en_GB"}, {"LANG", "de_DE.UTF-8"}},
                     {"pt-BR", "pt", "en-GB"}},
        LanguageCase{
            "language_list_skips_empty_and_repeats", {{"LANGUAGE", "es_ES::es_ES.UTF-8:C:es"}}, {"es-ES", "es"}},
        LanguageCase{"language_list_of_c_falls_back", {{"LANGUAGE", "C"}, {"LANG", "ko_KR.UTF-8"}}, {"ko-KR"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace vorlen::platform
