// Track, time, log and language texts, and the middle ellipsis.
#include <gtest/gtest.h>

#include "app/render_loop/control/texts.h"
#include "core/utf8.h"
#include "i18n/i18n.h"

namespace nuvra::app::render_loop::control {
namespace {

TEST(Texts, TrackLabels) {
    struct Case {
        TrackLabelFacts track;
        std::string label;
    };
    const std::vector<Case> cases = {
        {{.codec = "aac", .bit_rate = 127'600}, "AAC - 128 kbps"},
        {{.codec = "aac", .language = "de", .bit_rate = 127'600}, "Deutsch - AAC - 128 kbps"},
        {{.codec = "ac3", .bit_rate = 999}, "AC3"},
        {{.codec = "ac3", .bit_rate = 1'499}, "AC3 - 1 kbps"},
        {{.codec = "ac3", .bit_rate = 1'500}, "AC3 - 2 kbps"},
        {{.codec = "dts", .detail = "MA", .title = "Director", .bit_rate = 1'500'000, .number = 2},
         "DTS MA - Director (2)"},  // a title wins over the bit rate
        {{.codec = "opus", .language = "", .title = ""}, "OPUS"},  // empty counts as absent
        {{.codec = "mp3", .language = "xx"}, "XX - MP3"},
    };
    for (const Case& c : cases) EXPECT_EQ(track_menu_label(c.track), c.label);
    EXPECT_EQ(subtitle_language_label("xx"), "XX");
}

TEST(Texts, TimeLabelsCarryUpToTheNextMillisecond) {
    struct Case {
        bool present;
        std::int64_t time;
        bool use_value;
        const char* label;
    };
    for (const Case& c : std::initializer_list<Case>{
             {true, 1, true, "0:00.001"},
             {true, 0, true, "0:00.000"},
             {true, 35'999'990'001, true, "1:00:00.000"},
             {true, -5, true, "0:00.000"},
             {true, 754'321'000, true, "1:15.433"},
             {false, 10, true, ""},
             {true, 36'000'000'000, false, "0:00:00.000"},
             {true, 10, false, "0:00.000"},
             {true, INT64_MAX, true, "256204778:48:05.477"},
         })
        EXPECT_EQ(format_time_label(c.present, c.time, c.use_value), c.label) << c.time;
}

TEST(Texts, LogTexts) {
    EXPECT_EQ(trim_decimal(2.0), "2");
    EXPECT_EQ(trim_decimal(2.5), "2.5");
    EXPECT_EQ(trim_decimal(0.04), "0");
    EXPECT_EQ(time_range_text({.start_secs = 1, .start_nanos = 500'000'000}), "1.500 s - end");
    EXPECT_EQ(time_range_text({.start_secs = 1, .end = std::pair{2ull, 250'000'000u}}), "1.000 s - 2.250 s");
    EXPECT_EQ(keep_awake_name(KeepAwakeLevel::SystemAndDisplay), "SystemAndDisplay");

    using Words = std::vector<std::string_view>;
    EXPECT_EQ(short_maker_name("Apple Inc."), Words{"Apple"});
    EXPECT_EQ(short_maker_name("NIKON CORPORATION"), Words{"NIKON"});
    EXPECT_EQ(short_maker_name("Imaging Works"), Words{});
    EXPECT_EQ(short_maker_name("Fujifilm"), Words{"Fujifilm"});
    EXPECT_EQ(short_maker_name("  Leica\u3000Camera AG"), (Words{"Leica", "Camera"}));

    EXPECT_EQ(library_source_label({.first_text = "Clip", .second_text = "Den", .is_dlna = true}),
              "DLNA Den \"Clip\", converted stream, file name withheld (3D detected from title, container and "
              "frame only)");
    EXPECT_EQ(library_source_label({.first_text = "Clip", .second_text = "Home", .server_path = "/m/clip.mkv",
                                    .tag_3d = "sbs", .is_original_file = true}),
              "Jellyfin Home \"Clip\", original file, server path /m/clip.mkv, server 3D tag sbs");
}

TEST(Texts, LanguageCodes) {
    EXPECT_EQ(language_setting_code(9), "ja");
    EXPECT_EQ(language_setting_code(0), "auto");
    EXPECT_EQ(language_setting_code(10), "auto");
    EXPECT_EQ(preferred_language_code(9), "ja");
    const std::string_view system = i18n::language_info(i18n::select_ui_language()).tag;
    EXPECT_EQ(preferred_language_code(0), system);
    EXPECT_EQ(preferred_language_code(200), system);
}

// Every character is 10 pixels wide, "…" included.
float ten_per_character(std::string_view text) {
    float width = 0;
    for (std::size_t i = 0; i < text.size(); (void)utf8::next_code_point(text, i)) width += 10;
    return width;
}

TEST(Texts, MiddleEllipsisKeepsTheTail) {
    struct Case {
        std::string_view text;
        float width;
        std::size_t tail;
        std::string fitted;
    };
    const std::vector<Case> cases = {
        {"", 0, 8, ""},
        {"short.mkv", 100, 2, "short.mkv"},
        {"holiday-in-the-mountains-3d.mkv", 200, 8, "holiday-in-\u2026s-3d.mkv"},
        {"abcdef", 40, 10, "\u2026def"},       // tail longer than the text: no head
        {"abcdefghij", 50, 8, "\u2026ghij"},  // the tail loses characters from its front
        {"abcdefghij", 5, 8, "\u2026"},        // not even "…" fits: still "…"
        {"\U0001F600\U0001F601\U0001F602\U0001F603x", 40, 1, "\U0001F600\U0001F601\u2026x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ellipsize_to_width(ten_per_character, c.text, c.width, c.tail), c.fitted) << c.text;
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
