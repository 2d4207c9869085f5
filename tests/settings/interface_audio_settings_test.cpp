// Language, window and subtitle keys; audio keys; the start-up's own read of a second launch's rule.
#include <gtest/gtest.h>

#include "settings/internal/load.h"
#include "settings_test_support.h"
#include "support/temp_dir.h"

namespace nuvra::settings::test {
namespace {

TEST(InterfaceSettingsTest, LanguageAndWindowKeys) {
    check_written_defaults({{"language_tag", R"("auto")"}, {"preferred_audio_language", R"("auto")"},
                            {"preferred_subtitle_language", R"("auto")"}, {"allow_multiple_instances", "false"},
                            {"window_x", "-"}, {"window_y", "-"}, {"window_w", "-"}, {"window_h", "-"},
                            {"window_maximized", "false"}});
    check_key_cases({
        {"language_tag", R"("")", R"("")"},
        {"language_tag", R"("de")", R"("de")"},
        {"language_tag", "null", R"("auto")", "settings field `language_tag` rejected (invalid type: null, expected a string)"},
        {"preferred_subtitle_language", R"("ZH-HANS")", R"("ZH-HANS")"},
        {"preferred_audio_language", "7", R"("auto")", "settings field `preferred_audio_language` rejected"},
        {"allow_multiple_instances", "true", "true"},
        {"allow_multiple_instances", "1", "false", "invalid type: integer `1`, expected a boolean"},
        {"window_x", "-32000", "-32000"},
        {"window_x", "0", "0"},
        {"window_x", "null", "-"},
        {"window_w", "1280.0", "-", "settings field `window_w` rejected (invalid type: floating point `1280.0`, expected i32)"},
        {"window_y", "2147483648", "-", "invalid value: integer `2147483648`, expected i32"},
        {"window_h", R"("720")", "-", "settings field `window_h` rejected"},
        {"window_maximized", R"("x")", "false", "settings field `window_maximized` rejected"},
    });
}

TEST(InterfaceSettingsTest, SubtitleKeys) {
    check_written_defaults({{"subtitles_enabled_by_default", "false"}, {"external_subtitle_mode", R"("exact")"},
                            {"subtitle_menu_open_file", "false"}, {"subtitle_font_size", "0.04"},
                            {"subtitle_color", R"("white")"}, {"subtitle_outline", R"("normal")"},
                            {"subtitle_position_y", "0.85"}, {"subtitle_text_anchor", R"("bottom")"},
                            {"subtitle_style_override", "false"}, {"subtitle_editor_own_look", "false"},
                            {"caption_clearance_enabled", "true"}, {"subtitle_depth", "0.0"}});
    check_key_cases({
        {"subtitles_enabled_by_default", "true", "true"},
        {"external_subtitle_mode", R"({"off": null})", R"("off")"},
        {"external_subtitle_mode", R"("Exact")", R"("exact")", "unknown variant `Exact`, expected `off` or `exact`"},
        {"external_subtitle_mode", R"({"off": true})", R"("exact")", "invalid type: boolean `true`, expected unit"},
        {"external_subtitle_mode", "{}", R"("exact")", "invalid value: map, expected map with a single key"},
        {"subtitle_font_size", "1", "0.1"},
        {"subtitle_font_size", "0", "0.01"},
        {"subtitle_font_size", "0.0623", "0.06"},
        {"subtitle_font_size", R"("0.05")", "0.04", "settings field `subtitle_font_size` rejected"},
        {"subtitle_color", R"("dark-yellow")", R"("dark-yellow")"},
        {"subtitle_color", R"("Cyan")", R"("white")", "unknown variant `Cyan`"},
        {"subtitle_outline", R"("thick")", R"("thick")"},
        {"subtitle_outline", "3", R"("normal")", "invalid type: integer `3`, expected string or map"},
        {"subtitle_position_y", "-2", "0.0"},
        {"subtitle_position_y", "0.333", "0.33"},
        {"subtitle_text_anchor", R"("top")", R"("top")"},
        {"subtitle_style_override", "true", "true"},
        {"subtitle_editor_own_look", "true", "true"},
        {"caption_clearance_enabled", "false", "false"},
        {"caption_clearance_enabled", "null", "true", "settings field `caption_clearance_enabled` rejected"},
        {"subtitle_depth", "0.5", "0.03"},
        {"subtitle_depth", "-1", "-0.03"},
        {"subtitle_depth", "0.0123", "0.012"},
    });
}

TEST(AudioSettingsTest, Keys) {
    check_written_defaults({{"volume", "1.0"}, {"muted", "false"}, {"audio_passthrough", "-"},
                            {"external_audio_mode", R"("exact")"}, {"audio_menu_open_file", "false"},
                            {"audio_lag_ms", "-"}, {"audio_devices", "-"}, {"last_audio_device", "-"},
                            {"audio_output_device", "-"}});
    check_key_cases({
        {"volume", "1.5", "1.0"},
        {"volume", "-0.2", "0.0"},
        {"volume", "0.501", "0.5"},
        {"volume", R"("loud")", "1.0", "settings field `volume` rejected"},
        {"muted", "true", "true"},
        {"audio_passthrough", "true", "true"},
        {"audio_passthrough", "false", "-"},
        {"external_audio_mode", R"("off")", R"("off")"},
        {"audio_menu_open_file", "true", "true"},
        {"audio_lag_ms", "5000", "3000"},
        {"audio_lag_ms", "-4000", "-3000"},
        {"audio_lag_ms", "-250", "-250"},
        {"audio_lag_ms", "0", "-"},
        {"audio_lag_ms", "120.0", "-", "settings field `audio_lag_ms` rejected (invalid type: floating point `120.0`, expected i32)"},
        {"audio_devices", R"({"hw:0": {"name": "Speakers"}})", "-"},
        {"audio_devices", R"({"hw:0": {"lag_ms": 9000}})", R"({"hw:0": {"lag_ms": 3000}})"},
        {"audio_devices", R"({"hw:0": {"passthrough": true, "extra": 1}})", R"({"hw:0": {"passthrough": true}})"},
        {"audio_devices", R"({"hw:0": {"lag_ms": 40}})", R"({"hw:0": {"lag_ms": 40}})"},
        {"audio_devices", R"({"a": ["Receiver", -10, true]})", R"({"a": {"name": "Receiver", "lag_ms": -10, "passthrough": true}})"},
        {"audio_devices", R"({"a": {"name": null}, "b": {"lag_ms": 40}})", R"({"b": {"lag_ms": 40}})",
         "settings field `audio_devices` entry `a` rejected (invalid type: null, expected a string); skipping"},
        {"audio_devices", R"({"a": ["n", 1, true, 4], "b": {"lag_ms": 40}})", R"({"b": {"lag_ms": 40}})",
         "settings field `audio_devices` entry `a` rejected (invalid length 4, expected fewer elements in array)"},
        {"audio_devices", "[]", "-", "settings field `audio_devices` rejected (not a JSON object); using default"},
        {"last_audio_device", R"("")", R"("")"},
        {"last_audio_device", "null", "-"},
        {"last_audio_device", "1", "-", "settings field `last_audio_device` rejected"},
        {"audio_output_device", R"({"id": "hw:1"})", R"({"id": "hw:1"})"},
        {"audio_output_device", R"(["hw:1", "Card"])", R"({"id": "hw:1", "name": "Card"})"},
        {"audio_output_device", "null", "-"},
        {"audio_output_device", R"({"name": "Card"})", "-", "settings field `audio_output_device` rejected (missing field `id`)"},
        {"audio_output_device", R"({"id": ""})", "-", "settings: the picked audio output names no device; using the default"},
        {"audio_output_device", R"({"id": "x", "name": null})", "-", "invalid type: null, expected a string"},
        {"audio_output_device", "[]", "-", "invalid length 0, expected struct AudioOutputChoice with 2 elements"},
        {"audio_output_device", R"(["a", "b", "c"])", "-", "invalid length 3, expected fewer elements in array"},
    });
}

TEST(AllowMultipleInstancesTest, OnlyABooleanInAnObjectCounts) {
    nuvra::test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    const std::pair<std::string, bool> cases[] = {
        {R"({"allow_multiple_instances": true})", true},
        {"\xEF\xBB\xBF" R"({"allow_multiple_instances": true, "volume": "bad"})", true},
        {R"({"allow_multiple_instances": false})", false},
        {R"({"allow_multiple_instances": 1})", false},
        {R"({"allow_multiple_instances": "true"})", false},
        {R"({"volume": 1})", false},
        {R"([{"allow_multiple_instances": true}])", false},
        {R"({"allow_multiple_instances": true)", false},
        {"{\"allow_multiple_instances\": true, \"x\": \"\xC3\x28\"}", false},
    };
    for (const auto& [bytes, expected] : cases) {
        write_file(file, bytes);
        LogCapture log;
        EXPECT_EQ(internal::allow_multiple_instances_at(file), expected) << bytes;
        EXPECT_EQ(log.settings_lines(), 0u);
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(internal::allow_multiple_instances_at(file));
    EXPECT_FALSE(internal::allow_multiple_instances_at(internal::settings_path_in(std::nullopt)));
}

}  // namespace
}  // namespace nuvra::settings::test
