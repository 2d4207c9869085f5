// Display and output keys: output modes, eye swap and its older keys, half flips, the default
// input format, and their written forms.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(DisplaySettingsTest, EyeSwapComesFromPresentOrOlderKeys) {
    struct Case {
        const char* json;
        bool fullscreen;
        bool windowed;
        const char* rejected;  // key named by a rejection, or ""
    };
    const Case cases[] = {
        {R"({"swap_eyes": "on"})", true, true, ""},
        {R"({"swap_eyes": true})", true, true, ""},
        {R"({"swap_eyes": "auto"})", false, false, ""},
        {R"({"swap_eyes": "off"})", false, false, ""},
        {R"({"swap_eyes": false})", false, false, ""},
        {R"({"swap_eyes": 1})", false, false, "swap_eyes"},
        {R"({"swap_eyes": {"on": null}})", false, false, "swap_eyes"},
        {R"({"swap_eyes": "On"})", false, false, "swap_eyes"},
        {R"({"display_swap_eyes": true})", true, true, ""},
        {R"({"display_swap_eyes": "yes"})", false, false, "display_swap_eyes"},
        {R"({"display_swap_eyes": true, "display_swap_eyes_windowed": false})", false, false, ""},
        {R"({"display_swap_eyes": false, "swap_eyes": "on"})", false, false, ""},
        {R"({"display_swap_eyes_fullscreen": true, "swap_eyes": "on"})", true, false, ""},
        {R"({"display_swap_eyes_windowed": null, "display_swap_eyes": true})", false, false,
         "display_swap_eyes_windowed"},
        {R"({})", false, false, ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const SettingsSnapshot read = read_text(c.json);
        EXPECT_EQ(read.display.display_swap_eyes_fullscreen, c.fullscreen) << c.json;
        EXPECT_EQ(read.display.display_swap_eyes_windowed, c.windowed) << c.json;
        const std::string expected_rejection = *c.rejected ? "settings field `" + std::string(c.rejected) + "` rejected" : "";
        EXPECT_EQ(log.settings_lines(), *c.rejected ? 1u : 0u) << c.json;
        if (*c.rejected) {
            EXPECT_TRUE(log.has(expected_rejection)) << c.json;
        }
        // Older keys are never written: only the present ones, as booleans.
        const Json object = written(read);
        EXPECT_FALSE(object.contains("swap_eyes") || object.contains("display_swap_eyes")) << c.json;
        EXPECT_EQ(object["display_swap_eyes_fullscreen"], c.fullscreen);
    }
}

TEST(DisplaySettingsTest, OutputModes) {
    LogCapture quiet;
    SettingsSnapshot read = read_text(R"({"output_mode_fullscreen": null, "output_mode_windowed": {"anaglyph": null}})");
    EXPECT_EQ(read.display.output_mode_fullscreen, std::nullopt);
    EXPECT_EQ(read.display.output_mode_windowed, OutputMode::Anaglyph);
    EXPECT_EQ(quiet.settings_lines(), 0u);

    LogCapture log;
    read = read_text(R"({"output_mode_fullscreen": "katanga", "output_mode_windowed": "SBS"})");
    EXPECT_EQ(read.display.output_mode_fullscreen, OutputMode::Katanga);
    EXPECT_EQ(read.display.output_mode_windowed, OutputMode::Sbs);
    EXPECT_TRUE(log.has(rejection("output_mode_windowed",
                                  "unknown variant `SBS`, expected one of `sbs`, `tb`, `anaglyph`, `interleaved`, "
                                  "`mono-left`, `mono-right`, `leia-sr`, `sbs-full`, `frame-packed`, `katanga`, "
                                  "`none`, `tb-full`")));

    LogCapture null_log;
    read = read_text(R"({"output_mode_windowed": null, "output_mode_fullscreen": 3})");
    EXPECT_EQ(read.display.output_mode_windowed, OutputMode::Sbs);
    EXPECT_EQ(read.display.output_mode_fullscreen, std::nullopt);
    EXPECT_TRUE(null_log.has(rejection("output_mode_windowed", "invalid type: null, expected string or map")));
    EXPECT_TRUE(null_log.has("settings field `output_mode_fullscreen` rejected"));

    SettingsSnapshot settings;
    EXPECT_FALSE(written(settings).contains("output_mode_fullscreen"));
    settings.display.output_mode_fullscreen = OutputMode::None;
    settings.display.output_mode_windowed = OutputMode::TbFull;
    EXPECT_EQ(written(settings)["output_mode_fullscreen"], "none");
    EXPECT_EQ(written(settings)["output_mode_windowed"], "tb-full");
}

// The one place that reads the eyes' arrangement off an output mode: the output pass's layout,
// each eye's share of the presented picture, and the eye a mono mode draws.
TEST(DisplaySettingsTest, EveryOutputModeHasItsPacking) {
    using L = Packing::Layout;
    using S = Packing::EyeShare;
    using E = Packing::Eye;
    const std::optional<E> both;
    const struct {
        OutputMode mode;
        Packing packing;
    } cases[] = {
        {OutputMode::Sbs, {L::SideBySide, S::Whole, both}},
        {OutputMode::Tb, {L::TopBottom, S::Whole, both}},
        {OutputMode::Anaglyph, {L::Anaglyph, S::Whole, both}},
        {OutputMode::Interleaved, {L::Interleaved, S::Whole, both}},
        {OutputMode::MonoLeft, {L::OneEye, S::Whole, E::Left}},
        {OutputMode::MonoRight, {L::OneEye, S::Whole, E::Right}},
        {OutputMode::LeiaSr, {L::SideBySide, S::Whole, both}},
        {OutputMode::SbsFull, {L::SideBySide, S::HalfWidth, both}},
        {OutputMode::FramePacked, {L::TopBottom, S::FramePacked, both}},
        {OutputMode::Katanga, {L::SideBySide, S::HalfWidth, both}},
        {OutputMode::None, {L::OneEye, S::Whole, both}},
        {OutputMode::TbFull, {L::TopBottom, S::HalfHeight, both}},
    };
    for (const auto& c : cases) EXPECT_EQ(packing_of(c.mode), c.packing) << static_cast<int>(c.mode);
    EXPECT_TRUE(packing_of(OutputMode::None).draws_eye(1));  // no mono eye: both are drawn
    EXPECT_FALSE(packing_of(OutputMode::MonoLeft).draws_eye(1));
    EXPECT_TRUE(packing_of(OutputMode::MonoRight).draws_eye(1));
    EXPECT_FALSE(packing_of(OutputMode::MonoRight).draws_eye(0));
}

TEST(DisplaySettingsTest, EnumeratedKeysAndTheirDefaults) {
    EXPECT_EQ(read_text("{}").display.anaglyph_preset, AnaglyphPreset::RedCyanOptimized);
    const SettingsSnapshot read = read_text(R"({"anaglyph_preset": "red-blue", "interleaved_mode": "checkerboard",
                                                "two_d_default": {"flat": null}})");
    EXPECT_EQ(read.display.anaglyph_preset, AnaglyphPreset::RedBlue);
    EXPECT_EQ(read.display.interleaved_mode, InterleavedMode::Checkerboard);
    EXPECT_EQ(read.display.two_d_default, TwoDDefault::Flat);
    const Json object = written(read);
    EXPECT_EQ(object["anaglyph_preset"], "red-blue");
    EXPECT_EQ(object["interleaved_mode"], "checkerboard");
    EXPECT_EQ(object["two_d_default"], "flat");
}

TEST(DisplaySettingsTest, HalfFlipsFromObjectsAndArrays) {
    struct Case {
        const char* value;
        HalfFlips expected;
        bool rejected;
    };
    const Case cases[] = {
        {R"(["horizontal"])", {HalfFlip::Horizontal, HalfFlip::None}, false},
        {R"([])", {}, false},
        {R"(["vertical", "horizontal"])", {HalfFlip::Vertical, HalfFlip::Horizontal}, false},
        {R"({"second": "vertical", "mirror": 1})", {HalfFlip::None, HalfFlip::Vertical}, false},
        {R"({"first": {"horizontal": null}})", {HalfFlip::Horizontal, HalfFlip::None}, false},
        {R"(["none", "none", "none"])", {}, true},
        {R"({"first": "horizontal", "second": "diagonal"})", {}, true},
        {R"(["horizontal", "Vertical"])", {}, true},
        {R"("horizontal")", {}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const SettingsSnapshot read = read_text(std::string(R"({"display_half_flips_windowed": )") + c.value + "}");
        EXPECT_EQ(read.display.display_half_flips_windowed, c.expected) << c.value;
        EXPECT_EQ(log.has("settings field `display_half_flips_windowed` rejected"), c.rejected) << c.value;
    }
    SettingsSnapshot settings;
    settings.display.display_half_flips_fullscreen = {HalfFlip::None, HalfFlip::Horizontal};
    EXPECT_EQ(written(settings)["display_half_flips_fullscreen"], Json::parse(R"({"first": "none", "second": "horizontal"})"));
}

TEST(DisplaySettingsTest, DefaultInputFormatWithItsOlderFieldName) {
    struct Case {
        const char* value;
        DefaultInputFormat expected;
        const char* reason;  // "" when read
    };
    const Case cases[] = {
        {R"({"format": "sbs-half", "fov": "vr180"})", {ViewMode::SbsHalf, Projection::Vr180}, ""},
        {R"({"format": "rgbd", "projection": "eac", "x": 0})", {ViewMode::Rgbd, Projection::Eac}, ""},
        {R"(["tb-full", "vr360"])", {ViewMode::TbFull, Projection::Vr360}, ""},
        {R"({"format": "sbs-half"})", {}, "missing field `projection`"},
        {R"({"projection": "flat"})", {}, "missing field `format`"},
        {R"(["tb-full"])", {}, "invalid length 1, expected struct DefaultInputFormat with 2 elements"},
        {R"(["tb-full", "flat", "flat"])", {}, "invalid length 3, expected fewer elements in array"},
        {R"({"format": "two-d", "projection": "flat", "fov": "flat"})", {}, "duplicate field `projection`"},
        {R"(null)", {}, "invalid type: null, expected struct DefaultInputFormat"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const SettingsSnapshot read = read_text(std::string(R"({"default_input_format": )") + c.value + "}");
        EXPECT_EQ(read.display.default_input_format, c.expected) << c.value;
        if (*c.reason) {
            EXPECT_TRUE(log.has(rejection("default_input_format", c.reason))) << c.value;
        } else {
            EXPECT_EQ(log.settings_lines(), 0u) << c.value;
        }
    }
    SettingsSnapshot settings;
    settings.display.default_input_format = {ViewMode::TbFull, Projection::Fisheye180Equisolid};
    EXPECT_EQ(written(settings)["default_input_format"],
              Json::parse(R"({"format": "tb-full", "projection": "fisheye180-equisolid"})"));
}

TEST(DisplaySettingsTest, WrittenNumbersAreRoundedToTheirSteps) {
    SettingsSnapshot settings;
    settings.display.leia_crosstalk_strength = 0.3f;   // held as 0.30000001192092896
    settings.display.splat_pop_out = 1.26f;
    settings.display.scene_eye_distance = 2.0f;
    const Json object = written(settings);
    EXPECT_EQ(object["leia_crosstalk_strength"].dump(), "0.3");
    EXPECT_EQ(object["splat_pop_out"].dump(), "1.3");
    EXPECT_EQ(object["scene_eye_distance"].dump(), "2.0");
    EXPECT_TRUE(object["splat_head_follow"].is_boolean());
    EXPECT_FALSE(object.contains("fullscreen_monitor"));
}

}  // namespace
}  // namespace nuvra::settings::test
