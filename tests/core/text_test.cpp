// UTF-8 decoding, Unicode white space, UTF-16 conversion and the ASCII helpers.
#include <gtest/gtest.h>

#include "core/ascii.h"
#include "core/utf8.h"

namespace nuvra {
namespace {

std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out += utf8::next_code_point(text, i);
    return out;
}

TEST(Utf8Test, DecodesValidTextAndReadsEachBadByteAsOneReplacement) {
    struct Case {
        std::string_view bytes;
        std::u32string code_points;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
        {"\xC0\xA0", U"\uFFFD\uFFFD"},               // overlong space is not a space
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},     // overlong three-byte form
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},     // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", U"\uFFFD\uFFFD"},               // cut short at the end
        {"\xE2\x82" "a", U"\uFFFD\uFFFDa"},          // cut short by a plain byte
        {"\x80x", U"\uFFFDx"},                        // a lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.code_points) << testing::PrintToString(std::string(c.bytes));
        // Decoding agrees with sanitize: re-encoding the code points gives the sanitized text.
        std::string encoded;
        for (char32_t cp : c.code_points) utf8::append(encoded, cp);
        EXPECT_EQ(encoded, utf8::sanitize(c.bytes));
    }
}

TEST(Utf8Test, TrimsUnicodeWhiteSpaceOnly) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B";
    EXPECT_EQ(utf8::trim(" \t" + nbsp + "a b" + ideographic + "\n"), "a b");
    EXPECT_EQ(utf8::trim_start(nbsp + "a "), "a ");
    EXPECT_EQ(utf8::trim_end(" a" + nbsp), " a");
    EXPECT_EQ(utf8::trim(zwsp + "a"), zwsp + "a");  // zero-width space is not White_Space
    EXPECT_EQ(utf8::trim("a \xC3"), "a \xC3");       // a broken byte is kept, not taken for space
    EXPECT_TRUE(utf8::is_blank(""));
    EXPECT_TRUE(utf8::is_blank(nbsp + "\r\n" + ideographic));
    EXPECT_FALSE(utf8::is_blank(" \xC0\xA0"));
}

TEST(Utf8Test, ConvertsToAndFromUtf16) {
    EXPECT_EQ(utf8::to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
    EXPECT_EQ(utf8::to_utf16("a\xFF"), u"a\uFFFD");
    EXPECT_EQ(utf8::from_utf16(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(utf8::from_utf16(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    const char16_t reversed[] = {0xDC00, 0xD800, 0};
    EXPECT_EQ(utf8::from_utf16(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AsciiTest, LowercaseExtensionOfTheLastComponent) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> extension;
    };
    const Case cases[] = {
        {"/media/Clip.MKV", "mkv"}, {"photo.tar.GZ", "gz"}, {"a.\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
        {"name.", ""},              {"README", std::nullopt}, {".profile", std::nullopt},
        {"..", std::nullopt},       {"dir.d/", std::nullopt}, {"dir.d/file", std::nullopt},
        {"x.\xFF", std::nullopt},   {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii::lowercase_extension(c.path), c.extension) << c.path;
}

TEST(AsciiTest, IgnoresCaseAndSpaceOfAsciiOnly) {
    EXPECT_EQ(ascii::to_lower("MiXeD-\xC3\x89.MKV"), "mixed-\xC3\x89.mkv");
    EXPECT_TRUE(ascii::iequals("Trace", "tRACE"));
    EXPECT_FALSE(ascii::iequals("trace", "trac"));
    EXPECT_FALSE(ascii::iequals("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
    EXPECT_TRUE(ascii::starts_with_nocase("HTTPS://x", "https://"));
    EXPECT_FALSE(ascii::starts_with_nocase("http", "https://"));
    EXPECT_TRUE(ascii::ends_with_nocase("a.TTF", ".ttf"));
    EXPECT_EQ(ascii::trim("\t a b \v\f\r\n"), "a b");
    EXPECT_EQ(ascii::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
    EXPECT_TRUE(ascii::is_digits("0123"));
    EXPECT_FALSE(ascii::is_digits(""));
    EXPECT_FALSE(ascii::is_digits("1a"));
    EXPECT_EQ(ascii::hex_digit('F'), 15);
    EXPECT_EQ(ascii::hex_digit('g'), -1);
}

}  // namespace
}  // namespace nuvra
