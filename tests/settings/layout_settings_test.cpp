// Editor, panel and control-bar layout keys, the older editor keys, and the control-bar layout.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(LayoutSettingsTest, Keys) {
    check_written_defaults({{"editor_depth_scope", "true"},      {"editor_builtin_looks_collapsed", "false"},
                            {"panel_inspector", "{}"},           {"panel_playlist", "{}"},
                            {"panel_settings", "{}"},            {"panel_performance", "{}"},
                            {"panel_controls", "{}"},            {"panel_subtitle_lines", "{}"},
                            {"picture_beside_panels", "false"},  {"edge_bars", R"("in-editors")"},
                            {"control_layout", "{}"}});
    check_key_cases({
        {"editor_depth_scope", "false", "false"},
        {"editor_depth_scope", R"("yes")", "true", "settings field `editor_depth_scope` rejected"},
        {"editor_builtin_looks_collapsed", "true", "true"},
        {"picture_beside_panels", "null", "false", "settings field `picture_beside_panels` rejected"},
        {"edge_bars", R"("always")", R"("always")"},
        {"edge_bars", R"({"always": null})", R"("always")"},
        {"edge_bars", R"("Always")", R"("in-editors")", "unknown variant `Always`, expected one of `never`, `in-editors`, `always`"},
        {"panel_playlist", R"("left")", "{}",
         R"(settings field `panel_playlist` rejected (not an object: "left"); using default)"},
        {"panel_subtitle_lines", "null", "{}", "settings field `panel_subtitle_lines` rejected (not an object: null)"},
        {"panel_controls",
         R"({"width": 300, "window_x": -5, "on_top": true, "headset_x": 7, "headset_window": [1, 2, 3, 4, 5],
             "side": "left", "detached": false, "window_h": null, "unknown": 1})",
         R"({"width": 300, "window_x": -5, "on_top": true, "headset_x": 7, "side": "left",
             "headset_window": {"x_mm": 1, "y_mm": 2, "z_mm": 3, "yaw_mrad": 4, "pitch_mrad": 5}})"},
        {"panel_settings",
         R"({"detached": true, "headset_window": {"x_mm": 0, "y_mm": 0, "z_mm": -1200, "yaw_mrad": 0}})",
         R"({"detached": true})", "settings field `headset_window` rejected (missing field `pitch_mrad`)"},
        {"panel_settings",
         R"({"headset_window": {"x_mm": 0, "y_mm": 0, "z_mm": -1200, "yaw_mrad": 0, "pitch_mrad": 0.5}})", "{}",
         "settings field `headset_window` rejected (invalid type: floating point `0.5`, expected i32)"},
        {"panel_settings", R"({"headset_window": [1, 2, 3, 4, 5, 6], "on_top": true})", R"({"on_top": true})",
         "invalid length 6, expected fewer elements in array"},
        {"panel_settings", R"({"side": "up"})", "{}",
         "settings field `side` rejected (unknown variant `up`, expected `right` or `left`)"},
        {"panel_settings", R"({"side": "right"})", "{}"},
        {"panel_performance", R"({"width": -1, "detached": true})", R"({"detached": true})",
         "settings field `width` rejected (invalid value: integer `-1`, expected u32)"},
        {"panel_performance", R"({"window_y": 2147483648})", "{}",
         "settings field `window_y` rejected (invalid value: integer `2147483648`, expected i32)"},
    });
}

TEST(LayoutSettingsTest, OlderEditorKeysFeedTheToolsPanel) {
    struct Case {
        const char* json;
        const char* panel_inspector;
        const char* log;
    };
    const Case cases[] = {
        {R"({"editor_window_detached": true, "editor_window_x": 100, "editor_window_y": 80,
             "editor_window_w": 640, "editor_window_h": 480})",
         R"({"detached": true, "window_x": 100, "window_y": 80, "window_w": 640, "window_h": 480})", ""},
        {R"({"panel_inspector": {}, "editor_window_detached": true, "editor_window_x": 100})", "{}", ""},
        {R"({"panel_inspector": {"side": "right"}, "editor_panel_side": "left"})", R"({"side": "left"})", ""},
        {R"({"panel_inspector": {"side": "left"}, "editor_panel_side": "right"})", R"({"side": "left"})", ""},
        {R"({"editor_panel_side": "left"})", R"({"side": "left"})", ""},
        {R"({"editor_panel_side": {"left": null}, "panel_inspector": 3, "editor_window_detached": true})",
         R"({"side": "left"})", "settings field `panel_inspector` rejected (not an object: 3)"},
        {R"({"editor_window_x": 1.5, "editor_window_detached": true})", R"({"detached": true})",
         "settings field `editor_window_x` rejected (invalid type: floating point `1.5`, expected i32)"},
        {R"({"editor_panel_side": "Left"})", "{}", "settings field `editor_panel_side` rejected"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Json object = written(read_text(c.json));
        EXPECT_TRUE(internal::same_json(object.at("panel_inspector"), Json::parse(c.panel_inspector)))
            << c.json << " -> " << object.at("panel_inspector").dump();
        EXPECT_EQ(log.settings_lines(), *c.log ? 1u : 0u) << c.json;
        if (*c.log) {
            EXPECT_TRUE(log.has(c.log)) << testing::PrintToString(log.lines());
        }
        for (const auto& [key, value] : object.items()) EXPECT_FALSE(key.starts_with("editor_window") || key == "editor_panel_side");
    }
}

TEST(ControlLayoutTest, EntriesAreReadOneByOne) {
    struct Case {
        const char* input;
        const char* written;
        std::vector<std::string> dropped;  // "group group_ok place_ok" of each dropped entry
    };
    const Case cases[] = {
        {R"({"time": {"x": {"at": "end"}, "y": {"at": "start"}}, "clock": {"x": {"at": "start"}, "y": {"at": "start"}}})",
         R"({"time": {"x": {"at": "end"}, "y": {"at": "start"}}})", {"group=clock group_ok=false place_ok=true"}},
        {R"({"seek-bar": {"x": {"at": "after", "group": "time"}}})", "{}", {"group=seek-bar group_ok=true place_ok=false"}},
        {R"({"lanes": {"x": {"at": "free", "from_end": true, "share": 2500.5}, "y": {"at": "end"}}})", "{}",
         {"group=lanes group_ok=true place_ok=false"}},
        {R"({"lanes": {"x": {"at": "free", "share": 2500}, "y": {"at": "end"}}})", "{}",
         {"group=lanes group_ok=true place_ok=false"}},
        {R"({"lanes": {"x": {"at": "free", "from_end": true, "share": 2500, "note": 1}, "y": {"at": "end", "group": 3}}})",
         R"({"lanes": {"x": {"at": "free", "from_end": true, "share": 2500}, "y": {"at": "end"}}})", {}},
        {R"({"waveform": {"x": {"at": "start"}, "y": {"at": "start"}, "upright": 1}})", "{}",
         {"group=waveform group_ok=true place_ok=false"}},
        {R"({"waveform": {"x": {"at": "start"}, "y": {"at": "start"}, "length": null, "lines": null, "reach": null}})",
         R"({"waveform": {"x": {"at": "start"}, "y": {"at": "start"}}})", {}},
        {R"({"source": {"x": {"at": "align-center", "group": 4}, "y": {"at": "before", "group": "lanes"},
                        "length": 65535, "lines": 4, "folded": true, "upright": false,
                        "reach": {"at": "align-start", "group": "source"}}})",
         R"({"source": {"x": {"at": "align-center", "group": "time"}, "y": {"at": "before", "group": "lanes"},
                        "length": 65535, "lines": 4, "folded": true, "reach": {"at": "align-start", "group": "source"}}})",
         {}},
        {R"({"file-name": [["start"], ["free", false, 100], 5000, null, true]})",
         R"({"file-name": {"x": {"at": "start"}, "y": {"at": "free", "from_end": false, "share": 100},
                           "length": 5000, "upright": true}})", {}},
        {R"({"file-name": [["start"], ["end"], null, null, false, false, null, 1]})", "{}",
         {"group=file-name group_ok=true place_ok=false"}},
        {R"({"time": {"x": {"at": "after", "group": 9}, "y": {"at": "start"}}, "Time": {"x": {"at": "middle"}}})", "{}",
         {"group=Time group_ok=false place_ok=false", "group=time group_ok=true place_ok=false"}},
        {R"({"time": {"x": {"at": "start"}, "y": {"at": "start"}, "length": 65536}})", "{}",
         {"group=time group_ok=true place_ok=false"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Json object = written(read_text(std::string(R"({"control_layout": )") + c.input + "}"));
        EXPECT_TRUE(internal::same_json(object.at("control_layout"), Json::parse(c.written)))
            << c.input << " -> " << object.at("control_layout").dump();
        const auto drops = log.matching("control layout entry dropped; the group stands where it always does");
        ASSERT_EQ(drops.size(), c.dropped.size()) << c.input;
        for (std::size_t i = 0; i < drops.size(); ++i) EXPECT_TRUE(drops[i].ends_with(c.dropped[i])) << drops[i];
    }
    check_key_cases({{"control_layout", "[]", "{}", "settings field `control_layout` rejected (invalid type: sequence, expected a map)"},
                     {"control_layout", "null", "{}", "invalid type: null, expected a map"}});
}

}  // namespace
}  // namespace nuvra::settings::test
