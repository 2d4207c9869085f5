#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/i18n.h"

namespace nuvra::i18n {
namespace {

TEST(LanguageTest, LocaleNameChoosesTheLanguage) {
    const std::pair<std::string_view, std::uint8_t> cases[] = {
        {"en-US", kEnglish},          {"pt-BR", kPortuguese},        {"de-AT", kGerman},
        {"ja-JP", kJapanese},         {"nl-NL", kEnglish},           {"zh-CN", kChineseSimplified},
        {"zh-SG", kChineseSimplified}, {"zh-TW", kChineseTraditional}, {"zh-HK", kChineseTraditional},
        {"zh-MO", kChineseTraditional}, {"zh-Hant", kChineseTraditional},
        {"zh-Hans-HK", kChineseTraditional},  // the region decides
        {"zh", kChineseSimplified},   {"zh-Hans", kChineseSimplified}, {"ko_KR.UTF-8", kKorean},
        {"fr_CA.UTF-8", kFrench},     {"es_ES@euro", kSpanish},      {"zh_TW.UTF-8", kChineseTraditional},
        {"zh_CN.GB18030", kChineseSimplified}, {"DE_de", kGerman},   {"C", kEnglish},
        {"POSIX", kEnglish},          {"", kEnglish},                {"zhx", kEnglish},
        {"C.UTF-8", kEnglish},
    };
    for (const auto& [name, language] : cases)
        EXPECT_EQ(detail::language_for_locale_name(name), language) << name;
}

TEST(LanguageTest, SystemLocaleComesFromTheFirstSetVariable) {
    const struct {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::uint8_t expected;
    } cases[] = {
        {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", kJapanese},
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", kGerman},  // empty counts as unset
        {nullptr, nullptr, "fr_FR.UTF-8", kFrench},
        {nullptr, nullptr, nullptr, kEnglish},
    };
    for (const auto& c : cases) {
        const std::pair<const char*, const char*> vars[] = {
            {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) value ? setenv(name, value, 1) : unsetenv(name);
        EXPECT_EQ(select_ui_language(), c.expected);
    }
}

TEST(LanguageTest, SettingPicksATagOrTheSystemLanguage) {
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ(language_for_setting("fr"), kFrench);
    EXPECT_EQ(language_for_setting("zh-Hant"), kChineseTraditional);
    EXPECT_EQ(language_for_setting("FR"), kKorean);  // tags compare exactly
    EXPECT_EQ(language_for_setting("auto"), kKorean);
    EXPECT_EQ(language_for_setting(""), kKorean);
    unsetenv("LC_ALL");
    for (std::uint8_t i = 0; i < kLanguageCount; ++i) EXPECT_EQ(language_for_tag(language_info(i).tag), i);
}

TEST(LanguageTest, LanguageSettingCodes) {
    EXPECT_EQ(language_setting_code(9), "ja");
    EXPECT_EQ(language_setting_code(0), "auto");
    EXPECT_EQ(language_setting_code(10), "auto");
    EXPECT_EQ(preferred_language_code(9), "ja");
    const std::string_view system = language_info(select_ui_language()).tag;
    EXPECT_EQ(preferred_language_code(0), system);
    EXPECT_EQ(preferred_language_code(200), system);
}

TEST(LanguageTest, FormatCountGroupsDigitsPerLanguage) {
    const struct {
        std::uint8_t language;
        std::uint64_t count;
        std::string_view expected;
    } cases[] = {
        {kEnglish, 0, "0"},
        {kEnglish, 999, "999"},
        {kSpanish, 999, "999"},
        {kFrench, 999, "999"},
        {kEnglish, 1234, "1,234"},
        {kGerman, 1234, "1.234"},
        {kSpanish, 1234, "1234"},
        {kSpanish, 12345, "12.345"},
        {kFrench, 12345, "12\u202F345"},
        {kEnglish, 1234567, "1,234,567"},
        {kPortuguese, 123456, "123.456"},
        {kJapanese, 18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        ScopedLanguageOverride language(c.language);
        EXPECT_EQ(format_count(c.count), c.expected) << c.count << " in " << language_info(c.language).tag;
    }
}

}  // namespace
}  // namespace nuvra::i18n
