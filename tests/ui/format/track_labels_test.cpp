#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/format/track_labels.h"

namespace nuvra::ui {
namespace {

TEST(TrackLabels, ComposeCodecLanguageTitleRateAndNumber) {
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

}  // namespace
}  // namespace nuvra::ui
