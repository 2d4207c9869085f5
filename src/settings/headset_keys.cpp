// Headset and render-resolution keys, and the hotkey and pointer keys.
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "settings/internal/shared_codecs.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kReferenceSpaceIds[] = {"local", "stage"};
constexpr EnumTable kReferenceSpaces{kReferenceSpaceIds};
constexpr std::string_view kStartupBindingIds[] = {"auto", "always", "never"};
constexpr EnumTable kStartupBindings{kStartupBindingIds};
constexpr std::string_view kSubtitleAnchorIds[] = {"head", "screen"};
constexpr EnumTable kSubtitleAnchors{kSubtitleAnchorIds};
constexpr std::string_view kRenderResolutionIds[] = {"auto", "native", "1440p", "1080p", "720p", "480p"};
constexpr EnumTable kRenderResolutions{kRenderResolutionIds};

template <class Fields, class Headset>
void headset_fields(Fields& f, Headset& h) {
    f.field("openxr_reference_space", h.openxr_reference_space, EnumCodec<ReferenceSpace>{&kReferenceSpaces});
    f.field("openxr_startup_binding", h.openxr_startup_binding, EnumCodec<StartupBinding>{&kStartupBindings});
    f.field("openxr_cinema_distance_m", h.openxr_cinema_distance_m, F32Codec{.range = {1.0f, 10.0f}, .step = 0.1});
    f.field("openxr_cinema_width_m", h.openxr_cinema_width_m, F32Codec{.range = {1.0f, 20.0f}, .step = 0.1});
    f.field("openxr_cinema_vertical_offset_m", h.openxr_cinema_vertical_offset_m,
            F32Codec{.range = {-3.0f, 3.0f}, .step = 0.1});
    f.field("openxr_cinema_curvature_deg", h.openxr_cinema_curvature_deg,
            F32Codec{.range = {0.0f, 120.0f}, .step = 1.0});
    f.field("openxr_super_sampling", h.openxr_super_sampling, F32Codec{.range = {0.5f, 2.0f}, .step = 0.05});
    f.field("openxr_primary_hand", h.openxr_primary_hand, kSideCodec);
    f.field("openxr_subtitle_anchor", h.openxr_subtitle_anchor, EnumCodec<SubtitleAnchor>{&kSubtitleAnchors});
    f.field("openxr_mouse_controls_vr", h.openxr_mouse_controls_vr, kBool);
    f.field("openxr_surround_view", h.openxr_surround_view, kBool);
    f.field("render_resolution", h.render_resolution, EnumCodec<RenderResolution>{&kRenderResolutions});
    f.field("max_upscale", h.max_upscale, kU8);
}

constexpr std::string_view kHotkeyKeyIds[] = {
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "a",  "b",  "c",  "d",  "e",  "f",  "g",  "h",  "i",  "j",   "k",   "l",  "m",
    "n",  "o",  "p",  "q",  "r",  "s",  "t",  "u",  "v",  "w",   "x",   "y",  "z",
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9"};
constexpr EnumTable kHotkeyKeys{kHotkeyKeyIds};
constexpr std::string_view kPointerColorIds[] = {"white", "yellow", "red", "green"};
constexpr EnumTable kPointerColors{kPointerColorIds};

// All five fields are required: a binding is kept whole or not at all.
Conversion<HotkeyBinding> read_hotkey(const Json& value) {
    RecordFields fields(value, "HotkeyBinding", 5);
    HotkeyBinding binding;
    fields.required("ctrl", binding.ctrl, as_bool);
    fields.required("shift", binding.shift, as_bool);
    fields.required("alt", binding.alt, as_bool);
    fields.required("win", binding.win, as_bool);
    fields.required("key", binding.key, [](const Json& v) { return as_enum<HotkeyKey>(v, kHotkeyKeys); });
    return fields.finish(binding);
}

Json write_hotkey(const HotkeyBinding& binding) {
    return Json{{"ctrl", binding.ctrl},
                {"shift", binding.shift},
                {"alt", binding.alt},
                {"win", binding.win},
                {"key", enum_id(kHotkeyKeys, binding.key)}};
}

template <class Fields, class Input>
void input_fields(Fields& f, Input& i) {
    constexpr RecordCodec<HotkeyBinding> kHotkey{read_hotkey, write_hotkey};
    f.field("overlay_hotkey", i.overlay_hotkey, kHotkey);
    f.field("diagnostics_hotkey", i.diagnostics_hotkey, kHotkey);
    f.field("pointer_extra_size", i.pointer_extra_size,
            F32Codec{.range = {0.0f, 3.0f}, .step = 0.5, .moves_in_steps = true, .fallback = 0.0f});
    f.field("pointer_color", i.pointer_color, EnumCodec<PointerColor>{&kPointerColors});
}

}  // namespace

void read_headset(FieldReader& fields, SettingsSnapshot& settings) { headset_fields(fields, settings.headset); }
void write_headset(FieldWriter& fields, const SettingsSnapshot& settings) { headset_fields(fields, settings.headset); }
void read_input(FieldReader& fields, SettingsSnapshot& settings) { input_fields(fields, settings.input); }
void write_input(FieldWriter& fields, const SettingsSnapshot& settings) { input_fields(fields, settings.input); }

}  // namespace nuvra::settings::internal
