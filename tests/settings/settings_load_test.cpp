// Locating and loading settings.json: every way the file can be unusable, the field kinds and
// their rejection reasons, unknown and repeated keys.
#include <gtest/gtest.h>

#include <cmath>

#include "settings/internal/load.h"
#include "settings/settings.h"
#include "settings_test_support.h"
#include "support/temp_dir.h"

namespace nuvra::settings::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsLocateTest, NoProfileFolderGivesDefaultsWithAWarning) {
    const auto location = internal::settings_path_in(std::nullopt);
    ASSERT_FALSE(location);
    EXPECT_EQ(location.error().kind, SettingsError::Kind::NoProfileDir);
    LogCapture log;
    EXPECT_EQ(internal::load_settings_from(location), SettingsSnapshot{});
    EXPECT_TRUE(log.has("locate: no APPDATA / config dir found"));
}

TEST(SettingsLocateTest, FirstRunCreatesTheFolderAndUsesDefaults) {
    nuvra::test::TempDir dir;
    const fs::path profile = dir.path() / "a" / "Nuvra";
    const auto location = internal::settings_path_in(profile);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, profile / "settings.json");
    EXPECT_TRUE(fs::is_directory(profile));
    LogCapture log;
    EXPECT_EQ(internal::load_settings_from(location), SettingsSnapshot{});
    EXPECT_TRUE(log.has("no settings file at " + location->string() + "; using defaults"));

    fs::create_directory(*location);  // a folder named settings.json
    LogCapture folder_log;
    EXPECT_EQ(internal::load_settings_from(location), SettingsSnapshot{});
    EXPECT_TRUE(folder_log.has("no settings file at"));
}

TEST(SettingsLocateTest, UncreatableFolderIsCreateDir) {
    nuvra::test::TempDir dir;
    write_file(dir.path() / "file", "x");
    const auto location = internal::settings_path_in(dir.path() / "file" / "Nuvra");
    ASSERT_FALSE(location);
    EXPECT_EQ(location.error().kind, SettingsError::Kind::CreateDir);
    EXPECT_TRUE(location.error().text().starts_with("create settings dir " + (dir.path() / "file" / "Nuvra").string()));
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SettingsLoadTest, FileStatesEndInDefaultsOrTheFileWithTheirMessage) {
    struct Case {
        std::string name;
        std::string bytes;
        bool uses_file;        // hdr_passthrough true comes from the file
        std::string message;  // expected in the log
    };
    const std::string good = R"({"hdr_passthrough": true})";
    const Case cases[] = {
        {"plain", good, true, "loaded settings from"},
        {"byte-order mark", "\xEF\xBB\xBF" + good, true, "loaded settings from"},
        {"invalid UTF-8", R"({"hdr_passthrough": true, "fullscreen_monitor": ")" "\xC3\x28" R"("})", false, "read "},
        {"text after the object", good + " x", false, "parse "},
        {"a second object", good + "{}", false, "parse "},
        {"number beyond double", R"({"hdr_passthrough": true, "z": [1, 1e400]})", false, "parse "},
        {"negative number beyond double", R"({"hdr_passthrough": true, "z": -1e400})", false, "parse "},
        {"127 levels", R"({"hdr_passthrough": true, "z": )" + nested_arrays(126) + "}", true, "loaded settings from"},
        {"128 levels", R"({"hdr_passthrough": true, "z": )" + nested_arrays(127) + "}", false, "parse "},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + good, false, "parse "},
        {"empty", "", false, "parse "},
        {"array", "[]", false, "settings root is not a JSON object; using defaults"},
        {"string", "\"x\"", false, "settings root is not a JSON object; using defaults"},
        {"empty object", "{}", false, "loaded settings from"},
    };
    nuvra::test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.bytes);
        LogCapture log;
        const SettingsSnapshot loaded = internal::load_settings_from(file);
        EXPECT_EQ(loaded.display.hdr_passthrough, c.uses_file);
        if (!c.uses_file) {
            EXPECT_EQ(loaded, SettingsSnapshot{});
        }
        EXPECT_TRUE(log.has(c.message)) << testing::PrintToString(log.lines());
        EXPECT_FALSE(log.has("rejected"));
    }
}

TEST(SettingsLoadTest, ParseWarningNamesLineAndColumn) {
    nuvra::test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const std::pair<std::string, std::string> cases[] = {
        {"{\n  \"a\": tru,\n  \"b\": 1}", "line 2"},
        {"{\n\"z\": [1e400]}", "line 2, column"},
        {"{\"z\":\n" + nested_arrays(127) + "}", "line 2, column 127"},
    };
    for (const auto& [bytes, position] : cases) {
        write_file(file, bytes);
        LogCapture log;
        internal::load_settings_from(file);
        const auto lines = log.matching("parse " + file.string() + ": ");
        ASSERT_EQ(lines.size(), 1u) << bytes;
        EXPECT_NE(lines[0].find(position), std::string::npos) << lines[0];
    }
}

// One key of each field kind, with the value given and the exact reason of its rejection.
TEST(SettingsFieldKindsTest, RejectionsCarryTheReaderReasonAndKeepTheDefault) {
    struct Case {
        const char* key;
        const char* value;
        const char* reason;
    };
    const Case cases[] = {
        {"hdr_passthrough", "1", "invalid type: integer `1`, expected a boolean"},
        {"hdr_passthrough", "null", "invalid type: null, expected a boolean"},
        {"hdr_passthrough", "\"true\"", "invalid type: string \"true\", expected a boolean"},
        {"inference_resolution", "3.0", "invalid type: floating point `3.0`, expected u32"},
        {"inference_resolution", "518.0", "invalid type: floating point `518.0`, expected u32"},
        {"inference_resolution", "2.5", "invalid type: floating point `2.5`, expected u32"},
        {"inference_resolution", "1e2", "invalid type: floating point `100.0`, expected u32"},
        {"inference_resolution", "-1", "invalid value: integer `-1`, expected u32"},
        {"inference_resolution", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"inference_resolution", "[518]", "invalid type: sequence, expected u32"},
        {"leia_crosstalk_strength", "\"2\"", "invalid type: string \"2\", expected f32"},
        {"leia_crosstalk_strength", "null", "invalid type: null, expected f32"},
        {"depth_model_id", "null", "invalid type: null, expected a string"},
        {"depth_model_id", "{}", "invalid type: map, expected a string"},
        {"fullscreen_monitor", "7", "invalid type: integer `7`, expected a string"},
        {"interleaved_mode", "\"Row\"", "unknown variant `Row`, expected one of `row`, `column`, `checkerboard`"},
        {"two_d_default", "\"3d\"", "unknown variant `3d`, expected `convert-to-3d` or `flat`"},
        {"interleaved_mode", "{}", "invalid value: map, expected map with a single key"},
        {"interleaved_mode", R"({"row": null, "column": null})", "invalid value: map, expected map with a single key"},
        {"interleaved_mode", R"({"row": 1})", "invalid type: integer `1`, expected unit"},
        {"interleaved_mode", R"({"rows": null})", "unknown variant `rows`, expected one of `row`, `column`, `checkerboard`"},
        {"interleaved_mode", "true", "invalid type: boolean `true`, expected string or map"},
        {"display_half_flips_windowed", "null", "invalid type: null, expected struct HalfFlips"},
        {"display_half_flips_windowed", R"(["none", "none", "none"])", "invalid length 3, expected fewer elements in array"},
        {"default_input_format", R"(["tb-full"])", "invalid length 1, expected struct DefaultInputFormat with 2 elements"},
        {"default_input_format", R"({"format": "sbs-half"})", "missing field `projection`"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("{\"") + c.key + "\": " + c.value + ", \"hdr_passthrough_x\": 0}";
        LogCapture log;
        const SettingsSnapshot read = read_text(text);
        EXPECT_EQ(read, SettingsSnapshot{}) << text;
        EXPECT_EQ(log.matching(rejection(c.key, c.reason)).size(), 1u)
            << text << "\n" << testing::PrintToString(log.lines());
        EXPECT_EQ(log.settings_lines(), 1u) << text;
    }
}

TEST(SettingsFieldKindsTest, OneRejectedKeyLeavesEveryOtherKeyRead) {
    LogCapture log;
    const SettingsSnapshot read = read_text(R"({
        "hdr_passthrough": 1, "duplicate_ui_windowed": true, "inference_resolution": 3,
        "leia_crosstalk_strength": 2, "output_mode_fullscreen": null, "fullscreen_monitor": null})");
    EXPECT_FALSE(read.display.hdr_passthrough);
    EXPECT_TRUE(read.display.duplicate_ui_windowed);
    EXPECT_EQ(read.depth.inference_resolution, 3u);
    EXPECT_EQ(read.display.leia_crosstalk_strength, 2.0f);  // an integer is a number too
    EXPECT_EQ(read.display.output_mode_fullscreen, std::nullopt);
    EXPECT_EQ(read.display.fullscreen_monitor, std::nullopt);
    EXPECT_EQ(log.settings_lines(), 1u) << "null unsets optional members silently";
}

TEST(SettingsFieldKindsTest, UnknownKeysAreSilentAndARepeatedKeyKeepsItsLaterValue) {
    LogCapture log;
    const SettingsSnapshot read = read_text(R"({"no_such_key": [1, {"a": 2}], "hdr_passthrough": false,
                                                "splat_pop_out": 2, "hdr_passthrough": true, "splat_pop_out": 3})");
    EXPECT_TRUE(read.display.hdr_passthrough);
    EXPECT_EQ(read.display.splat_pop_out, 3.0f);
    EXPECT_EQ(log.settings_lines(), 0u);
}

TEST(SettingsFieldKindsTest, NumbersBeyondTheFloatRangeBecomeInfinitiesBeforeTheClamp) {
    const SettingsSnapshot read = read_text(R"({"leia_crosstalk_strength": 1e39, "splat_pop_out": -1e39,
                                                "scene_eye_distance": 3.4028235e38})");
    EXPECT_EQ(read.display.leia_crosstalk_strength, 10.0f);
    EXPECT_EQ(read.display.splat_pop_out, 0.0f);
    EXPECT_EQ(read.display.scene_eye_distance, 4.0f);
}

TEST(SettingsNormaliseTest, ClampsTheirMembersToTheirRanges) {
    const std::pair<std::string, std::pair<double, double>> cases[] = {
        {"leia_crosstalk_strength", {-0.5, 0.0}},     {"leia_crosstalk_strength", {12, 10}},
        {"leia_crosstalk_strength", {2.5, 2.5}},      {"splat_pop_out", {7, 4}},
        {"scene_eye_distance", {-1, 0}},              {"ambient_background_intensity", {-1, 0}},
        {"ambient_background_blur_radius", {1.5, 1}}, {"ambient_background_depth", {0.1, 0.03}},
        {"ambient_background_shadow", {2, 1}},        {"ambient_background_vignette", {-3, 0}},
        {"depth_gamma", {10, 3}},                     {"depth_gamma", {0, 0.3}},
        {"max_disparity", {0.5, 0.02}},               {"max_disparity", {-0.5, 0}},
    };
    for (const auto& [key, values] : cases) {
        const SettingsSnapshot read = read_text("{\"" + key + "\": " + std::to_string(values.first) + "}");
        const Json object = written(read);
        // The written value is the clamped float, rounded to the key's step.
        EXPECT_DOUBLE_EQ(object[key].get<double>(), values.second) << key << " " << values.first;
    }
}

// Every number key that its codec gives limits, from the codecs themselves: the default lies in
// the range, a value past either end reads as that end, and a value between steps is written on
// a step.
TEST(SettingsFieldLimitsTest, EveryKeysRangeAndStepAreApplied) {
    const std::vector<internal::FieldLimits> limits = internal::field_limits();
    ASSERT_FALSE(limits.empty());
    const Json defaults = written(SettingsSnapshot{});
    auto written_after_reading = [](const internal::FieldLimits& limit, double value) {
        const Json number = limit.is_integer ? Json(static_cast<std::int64_t>(value)) : Json(value);
        const Json object = written(internal::settings_from_json(Json{{limit.key, number}}));
        return object.contains(limit.key) ? object.at(limit.key) : Json();
    };
    for (const internal::FieldLimits& limit : limits) {
        SCOPED_TRACE(limit.key);
        // An unset default is left out or null.
        const Json default_value = defaults.contains(limit.key) ? defaults.at(limit.key) : Json();
        if (default_value.is_number() && !(limit.zero_is_off && default_value == 0)) {
            EXPECT_GE(default_value.get<double>(), limit.lo);
            EXPECT_LE(default_value.get<double>(), limit.hi);
        }
        if (std::isfinite(limit.hi)) {
            const Json above = written_after_reading(limit, limit.hi + 1);
            ASSERT_TRUE(above.is_number()) << above.dump();
            EXPECT_FLOAT_EQ(above.get<float>(), static_cast<float>(limit.hi));
        }
        if (std::isfinite(limit.lo) && (!limit.is_integer || limit.lo != 0)) {  // an unsigned 0 has nothing below
            const Json below = written_after_reading(limit, limit.lo - 1);
            ASSERT_TRUE(below.is_number()) << below.dump();
            EXPECT_FLOAT_EQ(below.get<float>(), static_cast<float>(limit.lo));
        }
        if (limit.zero_is_off) {
            EXPECT_EQ(written_after_reading(limit, 0), Json(0));
        }
        if (limit.step > 0) {
            const double between = limit.lo + (limit.hi - limit.lo) / 3 + limit.step / 3;
            const double steps = written_after_reading(limit, between).get<double>() / limit.step;
            EXPECT_NEAR(steps, std::round(steps), 1e-6) << between;
        }
    }
}

}  // namespace
}  // namespace nuvra::settings::test
