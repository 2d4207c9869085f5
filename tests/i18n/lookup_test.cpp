#include <gtest/gtest.h>

#include <thread>

#include "i18n/i18n.h"
#include "i18n/internal/string_tables.h"
#include "logging/logging.h"

namespace nuvra::i18n {
namespace {

class LookupTest : public testing::Test {
protected:
    static void SetUpTestSuite() { log::init_logging(); }
    void TearDown() override { set_ui_language(kEnglish); }
};

TEST_F(LookupTest, TrFollowsTheUiLanguageAndFallsBackToTheKey) {
    set_ui_language(language_for_setting("de"));
    EXPECT_EQ(tr("toast.rotateSet"), "Drehung: {deg}°");
    EXPECT_FALSE(tr("toast.rotateSet").is_owned());  // a view into the table, not a copy
    const Text unknown = tr("no.such.key");
    EXPECT_EQ(unknown, "no.such.key");
    EXPECT_TRUE(unknown.is_owned());
    set_ui_language(kEnglish);
    EXPECT_EQ(tr("toast.rotateSet"), "Rotation: {deg}°");
    set_ui_language(200);  // out of range counts as English
    EXPECT_EQ(tr("toast.rotateSet"), "Rotation: {deg}°");
}

TEST_F(LookupTest, TrWithArgsFillsPlaceholders) {
    set_ui_language(kGerman);
    EXPECT_EQ(tr_with_args("toast.rotateSet", {{"deg", "+90"}}), "Drehung: +90°");
    EXPECT_EQ(tr_bits("sourceInfo.bitDepth", 10), "10 Bit");
    set_ui_language(kEnglish);
    EXPECT_EQ(tr_bits("sourceInfo.bitDepth", 255), "255-bit");
    // No brace: the table's text comes back without a copy.
    EXPECT_EQ(tr_with_args("editor.undo", {{"deg", "1"}}), "Undo");
    EXPECT_FALSE(tr_with_args("editor.undo", {{"deg", "1"}}).is_owned());
}

TEST_F(LookupTest, MissingKeyFallsBackToEnglishThenToTheKey) {
    const std::string_view texts[] = {
        R"({"a": "A en", "b": "B en", "only.en": "E"})",
        R"({"a": "A de", "only.de": "D"})",
        "{not json",  // a broken table falls back to English for every key
    };
    const internal::StringTables tables(texts);
    const struct {
        std::string_view key;
        std::uint8_t language;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"a", kGerman, "A de"},
        {"b", kGerman, "B en"},
        {"only.de", kGerman, "D"},
        {"only.de", kEnglish, std::nullopt},
        {"a", kFrench, "A en"},
        {"a", kJapanese, "A en"},  // a language with no text at all
        {"missing", kGerman, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tables.find(c.key, c.language), c.expected) << c.key << " in " << int(c.language);
}

TEST_F(LookupTest, ParseDropsOtherSystemKeysAndRejectsBadTables) {
    const auto table = internal::parse_string_table(R"({"menu.quit": "Quit", "menu.quit.macos": "Quit Nuvra"})");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.contains("menu.quit"));
    for (std::string_view bad : {"[1, 2]", R"({"a": "x", "b": 3})", "", R"({"a": "x")"}) {
        EXPECT_TRUE(internal::parse_string_table(bad).empty()) << bad;
    }
    bool logged = false;
    for (const auto& line : log::read_log_ring())
        logged = logged || line.find("i18n: bundle parse failed: ") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(LookupTest, PlaceholderFillingKeepsWhatItCannotFill) {
    const Arg args[] = {{"count", "3"}, {"name", "clip.mkv"}, {"count", "9"}, {"v", "{name}"}};
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{count} files", "3 files"},  // first of two same-named arguments wins
        {"{name}: {count}", "clip.mkv: 3"},
        {"{missing} stays", "{missing} stays"},
        {"empty {} braces", "empty {} braces"},
        {"{na me} has a space", "{na me} has a space"},
        {"unclosed {count", "unclosed {count"},
        {"{{count}}", "{3}"},  // no escapes: the inner pair is the placeholder
        {"value {v} is not rescanned", "value {name} is not rescanned"},
        {"{", "{"},
        {"tail {count}", "tail 3"},
        {"{a{count}", "{a3"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fill_placeholders(text, args), expected) << text;
}

TEST_F(LookupTest, OverrideIsPerThreadAndScoped) {
    set_ui_language(kEnglish);
    std::string on_other_thread;
    {
        ScopedLanguageOverride german(kGerman);
        EXPECT_EQ(tr("toast.rotateSet"), "Drehung: {deg}°");
        EXPECT_EQ(format_count(1234), "1.234");
        std::thread([&] { on_other_thread = tr("toast.rotateSet").str() + " " + format_count(1234); }).join();
        {
            ScopedLanguageOverride english(kEnglish);
            EXPECT_EQ(effective_language(), kEnglish);
        }
        EXPECT_EQ(effective_language(), kGerman);
    }
    EXPECT_EQ(on_other_thread, "Rotation: {deg}° 1,234");
    EXPECT_EQ(ui_language_override(), kNoLanguageOverride);
    EXPECT_EQ(effective_language(), kEnglish);
}

}  // namespace
}  // namespace nuvra::i18n
