// Checks on the shipped string tables themselves: the same keys and placeholders in all nine
// languages, and translations rather than copies of English.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "i18n/i18n.h"
#include "i18n/internal/string_tables.h"

namespace nuvra::i18n {
namespace {

using Table = std::map<std::string, std::string>;

Table load(std::uint8_t language) {
    const std::string_view text = internal::builtin_table_texts()[language];
    return nlohmann::json::parse(text.begin(), text.end()).get<Table>();
}

std::set<std::string> placeholders(const std::string& text) {
    static const std::regex placeholder(R"(\{[A-Za-z0-9_]+\})");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
        names.insert(it->str());
    return names;
}

TEST(BuiltinTablesTest, EveryLanguageHasTheEnglishKeysAndPlaceholders) {
    ASSERT_EQ(internal::builtin_table_texts().size(), kLanguageCount);
    const Table english = load(kEnglish);
    ASSERT_FALSE(english.empty());
    for (std::uint8_t language = 1; language < kLanguageCount; ++language) {
        const std::string_view tag = language_info(language).tag;
        const Table table = load(language);
        EXPECT_EQ(table.size(), english.size()) << tag;
        std::size_t same_as_english = 0;
        for (const auto& [key, english_text] : english) {
            const auto found = table.find(key);
            if (found == table.end()) {
                ADD_FAILURE() << tag << " lacks " << key;
                continue;
            }
            EXPECT_FALSE(found->second.empty()) << tag << " " << key;
            EXPECT_EQ(placeholders(found->second), placeholders(english_text)) << tag << " " << key;
            if (found->second == english_text) ++same_as_english;
        }
        // Names, units and abbreviations ("HDR", "SBS", "OK") may stay as they are; the rest is translated.
        EXPECT_LT(same_as_english * 10, english.size()) << tag << ": " << same_as_english << " texts equal English";
    }
}

TEST(BuiltinTablesTest, TextsAreNotEmptyAndKeysAreWellFormed) {
    static const std::regex key_form(R"([A-Za-z0-9]+(\.[A-Za-z0-9_\-]+)+)");
    for (const auto& [key, text] : load(kEnglish)) {
        EXPECT_TRUE(std::regex_match(key, key_form)) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

}  // namespace
}  // namespace nuvra::i18n
