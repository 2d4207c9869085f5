// Headset and render-resolution keys; hotkey and pointer keys.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(HeadsetSettingsTest, Keys) {
    check_written_defaults({{"openxr_reference_space", R"("local")"}, {"openxr_startup_binding", R"("auto")"},
                            {"openxr_cinema_distance_m", "3.0"},      {"openxr_cinema_width_m", "5.0"},
                            {"openxr_cinema_vertical_offset_m", "0.0"}, {"openxr_cinema_curvature_deg", "50.0"},
                            {"openxr_super_sampling", "1.5"},         {"openxr_primary_hand", R"("right")"},
                            {"openxr_subtitle_anchor", R"("head")"},  {"openxr_mouse_controls_vr", "false"},
                            {"openxr_surround_view", "true"},         {"render_resolution", R"("auto")"},
                            {"max_upscale", "0"}});
    check_key_cases({
        {"openxr_reference_space", R"("stage")", R"("stage")"},
        {"openxr_reference_space", R"({"stage": null})", R"("stage")"},
        {"openxr_reference_space", R"("Stage")", R"("local")", "unknown variant `Stage`, expected `local` or `stage`"},
        {"openxr_startup_binding", R"("never")", R"("never")"},
        {"openxr_startup_binding", "1", R"("auto")", "invalid type: integer `1`, expected string or map"},
        {"openxr_cinema_distance_m", "-3", "1.0"},
        {"openxr_cinema_distance_m", "1000", "10.0"},
        {"openxr_cinema_distance_m", "4.26", "4.3"},
        {"openxr_cinema_distance_m", R"("3")", "3.0", "invalid type: string \"3\", expected f32"},
        {"openxr_cinema_distance_m", "null", "3.0", "invalid type: null, expected f32"},
        {"openxr_cinema_width_m", "0.5", "1.0"},
        {"openxr_cinema_width_m", "25", "20.0"},
        {"openxr_cinema_vertical_offset_m", "5", "3.0"},
        {"openxr_cinema_vertical_offset_m", "-1.25", "-1.3"},
        {"openxr_cinema_curvature_deg", "180", "120.0"},
        {"openxr_cinema_curvature_deg", "44.6", "45.0"},
        {"openxr_super_sampling", "2", "2.0"},
        {"openxr_super_sampling", "4", "2.0"},
        {"openxr_super_sampling", "0.1", "0.5"},
        {"openxr_primary_hand", R"("left")", R"("left")"},
        {"openxr_primary_hand", R"("Left")", R"("right")", "unknown variant `Left`, expected `right` or `left`"},
        {"openxr_subtitle_anchor", R"({"screen": null})", R"("screen")"},
        {"openxr_subtitle_anchor", R"({"screen": null, "head": null})", R"("head")",
         "invalid value: map, expected map with a single key"},
        {"openxr_mouse_controls_vr", "true", "true"},
        {"openxr_surround_view", "false", "false"},
        {"openxr_surround_view", R"("yes")", "true", "settings field `openxr_surround_view` rejected"},
        {"render_resolution", R"("1080p")", R"("1080p")"},
        {"render_resolution", R"("2160p")", R"("auto")",
         "unknown variant `2160p`, expected one of `auto`, `native`, `1440p`, `1080p`, `720p`, `480p`"},
        {"max_upscale", "2", "2"},
        {"max_upscale", "255", "255"},
        {"max_upscale", "2.0", "0", "invalid type: floating point `2.0`, expected u8"},
        {"max_upscale", "256", "0", "invalid value: integer `256`, expected u8"},
        {"max_upscale", "-1", "0", "invalid value: integer `-1`, expected u8"},
    });
}

constexpr const char* kOverlayDefault = R"({"ctrl": true, "shift": true, "alt": false, "win": false, "key": "f11"})";

TEST(HotkeyPointerSettingsTest, Keys) {
    check_written_defaults({{"overlay_hotkey", kOverlayDefault},
                            {"diagnostics_hotkey", R"({"ctrl": true, "shift": false, "alt": false, "win": false, "key": "p"})"},
                            {"pointer_extra_size", "0.0"},
                            {"pointer_color", R"("white")"}});
    check_key_cases({
        {"overlay_hotkey", R"({"ctrl": false, "shift": false, "alt": true, "win": true, "key": "0", "label": "x"})",
         R"({"ctrl": false, "shift": false, "alt": true, "win": true, "key": "0"})"},
        {"overlay_hotkey", R"([true, false, false, false, "k"])",
         R"({"ctrl": true, "shift": false, "alt": false, "win": false, "key": "k"})"},
        {"overlay_hotkey", R"({"ctrl": true, "shift": false, "alt": false, "win": false, "key": "F5"})", kOverlayDefault,
         "unknown variant `F5`, expected one of `f1`, `f2`"},
        {"overlay_hotkey", R"({"ctrl": true, "shift": true, "alt": false, "key": "f11"})", kOverlayDefault,
         "(missing field `win`)"},
        {"overlay_hotkey", R"({"ctrl": 1, "shift": 0, "alt": 0, "win": 0, "key": "a"})", kOverlayDefault,
         "invalid type: integer `1`, expected a boolean"},
        {"overlay_hotkey", R"([true, false, false, false])", kOverlayDefault,
         "invalid length 4, expected struct HotkeyBinding with 5 elements"},
        {"overlay_hotkey", R"([true, false, false, false, "k", true])", kOverlayDefault,
         "invalid length 6, expected fewer elements in array"},
        {"overlay_hotkey", "null", kOverlayDefault, "invalid type: null, expected struct HotkeyBinding"},
        {"pointer_extra_size", "1.3", "1.5"},
        {"pointer_extra_size", "1.25", "1.5"},
        {"pointer_extra_size", "1.26", "1.5"},
        {"pointer_extra_size", "1.24", "1.0"},
        {"pointer_extra_size", "0.2", "0.0"},
        {"pointer_extra_size", "-1", "0.0"},
        {"pointer_extra_size", "7", "3.0"},
        {"pointer_extra_size", "1e39", "0.0"},
        {"pointer_extra_size", R"("1")", "0.0", "invalid type: string \"1\", expected f32"},
        {"pointer_color", R"("red")", R"("red")"},
        {"pointer_color", R"("Red")", R"("white")",
         "unknown variant `Red`, expected one of `white`, `yellow`, `red`, `green`"},
    });
}

}  // namespace
}  // namespace nuvra::settings::test
