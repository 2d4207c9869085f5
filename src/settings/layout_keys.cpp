// Editor, panel and control-bar layout keys, with the older editor keys that feed the tools panel.
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "settings/internal/shared_codecs.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kEdgeBarsIds[] = {"never", "in-editors", "always"};
constexpr EnumTable kEdgeBars{kEdgeBarsIds};

Conversion<HeadsetWindowPrefs> read_headset_window(const Json& value) {
    RecordFields fields(value, "HeadsetWindowPrefs", 5);
    HeadsetWindowPrefs window;
    fields.required("x_mm", window.x_mm, as_integer<std::int32_t>);
    fields.required("y_mm", window.y_mm, as_integer<std::int32_t>);
    fields.required("z_mm", window.z_mm, as_integer<std::int32_t>);
    fields.required("yaw_mrad", window.yaw_mrad, as_integer<std::int32_t>);
    fields.required("pitch_mrad", window.pitch_mrad, as_integer<std::int32_t>);
    return fields.finish(window);
}

Json write_headset_window(const HeadsetWindowPrefs& window) {
    return Json{{"x_mm", json_integer(window.x_mm)},
                {"y_mm", json_integer(window.y_mm)},
                {"z_mm", json_integer(window.z_mm)},
                {"yaw_mrad", json_integer(window.yaw_mrad)},
                {"pitch_mrad", json_integer(window.pitch_mrad)}};
}

// The side of a docked panel, written only when it is not the usual right.
struct LeftOnlySideCodec {
    Conversion<Side> read(const Json& v) const { return kSideCodec.read(v); }
    std::optional<Json> write(Side side) const { return side == Side::Left ? std::optional<Json>("left") : std::nullopt; }
};

template <class Fields, class Panel>
void panel_fields(Fields& f, Panel& p) {
    f.field("detached", p.detached, kTrueOnly);
    f.field("window_x", p.window_x, optional_of(kI32));
    f.field("window_y", p.window_y, optional_of(kI32));
    f.field("window_w", p.window_w, optional_of(kI32));
    f.field("window_h", p.window_h, optional_of(kI32));
    f.field("on_top", p.on_top, kTrueOnly);
    f.field("width", p.width, optional_of(kU32));
    f.field("headset_x", p.headset_x, optional_of(kI32));
    f.field("headset_window", p.headset_window,
            optional_of(RecordCodec<HeadsetWindowPrefs>{read_headset_window, write_headset_window}));
    f.field("side", p.side, LeftOnlySideCodec{});
}

// A panel's record: its members read one by one from a nested object, each rejection naming the
// inner key; anything but an object gives the default record.
struct PanelCodec {
    Conversion<PanelPrefs> read(Json& value) const {
        if (!value.is_object()) return reject("not an object: " + compact_json(value));
        PanelPrefs panel;
        FieldReader fields(value);
        panel_fields(fields, panel);
        return panel;
    }
    std::optional<Json> write(const PanelPrefs& panel) const {
        Json object = Json::object();
        FieldWriter fields(object);
        panel_fields(fields, panel);
        return object;
    }
};
constexpr PanelCodec kPanel;

// Older files kept the tools panel's placement in editor_* keys; `panel_inspector` replaces them
// when present, except that an older "left" side still counts.
void read_tools_panel(FieldReader& f, PanelPrefs& panel) {
    Side older_side = Side::Right;
    f.field("editor_panel_side", older_side, kSideCodec);
    f.field("editor_window_detached", panel.detached, kBool);
    f.field("editor_window_x", panel.window_x, optional_of(kI32));
    f.field("editor_window_y", panel.window_y, optional_of(kI32));
    f.field("editor_window_w", panel.window_w, optional_of(kI32));
    f.field("editor_window_h", panel.window_h, optional_of(kI32));
    if (f.has("panel_inspector")) {
        panel = PanelPrefs{};
        f.field("panel_inspector", panel, kPanel);
    }
    if (panel.side != Side::Left) panel.side = older_side;
}

template <class Fields, class Layout>
void layout_fields(Fields& f, Layout& l) {
    f.field("editor_depth_scope", l.editor_depth_scope, kBool);
    f.field("editor_builtin_looks_collapsed", l.editor_builtin_looks_collapsed, kBool);
    if constexpr (Fields::is_reader) read_tools_panel(f, l.panel_inspector);
    else f.field("panel_inspector", l.panel_inspector, kPanel);
    f.field("panel_playlist", l.panel_playlist, kPanel);
    f.field("panel_settings", l.panel_settings, kPanel);
    f.field("panel_performance", l.panel_performance, kPanel);
    f.field("panel_controls", l.panel_controls, kPanel);
    f.field("panel_subtitle_lines", l.panel_subtitle_lines, kPanel);
    f.field("picture_beside_panels", l.picture_beside_panels, kBool);
    f.field("edge_bars", l.edge_bars, EnumCodec<EdgeBars>{&kEdgeBars});
    f.field("control_layout", l.control_layout, RecordCodec<ControlLayout>{read_control_layout, write_control_layout});
}

}  // namespace

void read_layout(FieldReader& fields, SettingsSnapshot& settings) { layout_fields(fields, settings.layout); }
void write_layout(FieldWriter& fields, const SettingsSnapshot& settings) { layout_fields(fields, settings.layout); }

}  // namespace nuvra::settings::internal
