// Display and output keys: output modes, eye swap (with its older keys), half flips, Leia and
// scene options, the default input format.
#include <array>

#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"

namespace nuvra::settings::internal {
namespace {

// In member order, which is also the order a rejection lists them in.
constexpr std::string_view kOutputModeIds[] = {"sbs",       "tb",         "anaglyph", "interleaved",
                                               "mono-left", "mono-right", "leia-sr",  "sbs-full",
                                               "frame-packed", "katanga", "none",     "tb-full"};
constexpr EnumTable kOutputModes{kOutputModeIds};

constexpr std::string_view kAnaglyphPresetIds[] = {
    "red-cyan-true",      "red-cyan-gray",       "red-cyan-half",        "red-cyan-dubois",
    "red-cyan-optimized", "green-magenta-true",  "green-magenta-gray",   "green-magenta-half",
    "green-magenta-dubois", "amber-blue-true",   "amber-blue-gray",      "amber-blue-half",
    "amber-blue-dubois",  "red-green",           "red-blue"};
constexpr EnumTable kAnaglyphPresets{kAnaglyphPresetIds};

constexpr std::string_view kInterleavedModeIds[] = {"row", "column", "checkerboard"};
constexpr EnumTable kInterleavedModes{kInterleavedModeIds};

constexpr std::string_view kHalfFlipIds[] = {"none", "horizontal", "vertical"};
constexpr EnumTable kHalfFlipTable{kHalfFlipIds};

constexpr std::string_view kViewModeIds[] = {"two-d",   "depth-driven", "sbs-half",        "sbs-full",
                                                "tb-half", "tb-full",      "row-interleaved", "rgbd"};
constexpr EnumTable kViewModes{kViewModeIds};

constexpr std::string_view kProjectionIds[] = {
    "flat",          "vr180",         "vr190",        "vr220",
    "vr360",         "fisheye144",    "fisheye180",   "fisheye180-equisolid",
    "fisheye180-stereographic", "fisheye180-orthographic", "fisheye190", "fisheye200",
    "fisheye220",    "fisheye360",    "cubemap",      "eac"};
constexpr EnumTable kProjections{kProjectionIds};

constexpr std::string_view kTwoDDefaultIds[] = {"convert-to-3d", "flat"};
constexpr EnumTable kTwoDDefaults{kTwoDDefaultIds};

Conversion<HalfFlip> read_half_flip(const Json& v) { return as_enum<HalfFlip>(v, kHalfFlipTable); }

Conversion<HalfFlips> read_half_flips(const Json& value) {
    RecordFields fields(value, "HalfFlips", 2);
    HalfFlips flips;
    fields.optional("first", flips.first, read_half_flip);
    fields.optional("second", flips.second, read_half_flip);
    return fields.finish(flips);
}

Json write_half_flips(const HalfFlips& flips) {
    return Json{{"first", enum_id(kHalfFlipTable, flips.first)}, {"second", enum_id(kHalfFlipTable, flips.second)}};
}

Conversion<DefaultInputFormat> read_default_input_format(const Json& value) {
    RecordFields fields(value, "DefaultInputFormat", 2);
    DefaultInputFormat format;
    fields.required("format", format.format,
                    [](const Json& v) { return as_enum<ViewMode>(v, kViewModes); });
    // "fov" is an older name of "projection"; both at once is ambiguous.
    const bool has_projection = value.is_object() && value.contains("projection");
    const bool has_fov = value.is_object() && value.contains("fov");
    if (has_projection && has_fov) fields.fail(duplicate_field("projection"));
    fields.required(has_fov && !has_projection ? "fov" : "projection", format.projection,
                    [](const Json& v) { return as_enum<Projection>(v, kProjections); });
    return fields.finish(format);
}

Json write_default_input_format(const DefaultInputFormat& format) {
    return Json{{"format", enum_id(kViewModes, format.format)},
                {"projection", enum_id(kProjections, format.projection)}};
}

constexpr EnumCodec<OutputMode> kOutputModeCodec{&kOutputModes};
constexpr RecordCodec<HalfFlips> kHalfFlipsCodec{read_half_flips, write_half_flips};

template <class Fields, class Display>
void display_fields(Fields& f, Display& d) {
    f.field("output_mode_fullscreen", d.output_mode_fullscreen, optional_of(kOutputModeCodec));
    f.field("output_mode_windowed", d.output_mode_windowed, kOutputModeCodec);
    f.field("fullscreen_monitor", d.fullscreen_monitor, kOptionalString);
    f.field("duplicate_ui_fullscreen", d.duplicate_ui_fullscreen, kBool);
    f.field("duplicate_ui_windowed", d.duplicate_ui_windowed, kBool);
    f.field("anaglyph_preset", d.anaglyph_preset, EnumCodec<AnaglyphPreset>{&kAnaglyphPresets});
    f.field("interleaved_mode", d.interleaved_mode, EnumCodec<InterleavedMode>{&kInterleavedModes});
    f.field("display_swap_eyes_fullscreen", d.display_swap_eyes_fullscreen, kBool);
    f.field("display_swap_eyes_windowed", d.display_swap_eyes_windowed, kBool);
    f.field("display_half_flips_fullscreen", d.display_half_flips_fullscreen, kHalfFlipsCodec);
    f.field("display_half_flips_windowed", d.display_half_flips_windowed, kHalfFlipsCodec);
    f.field("hdr_passthrough", d.hdr_passthrough, kBool);
    f.field("leia_head_tracking", d.leia_head_tracking, kBool);
    f.field("leia_crosstalk_strength", d.leia_crosstalk_strength, F32Codec{.range = {0.0f, 10.0f}, .step = 0.05});
    f.field("splat_head_follow", d.splat_head_follow, kBool);
    f.field("splat_pop_out", d.splat_pop_out, F32Codec{.range = {0.0f, 4.0f}, .step = 0.1});
    f.field("scene_eye_distance", d.scene_eye_distance, F32Codec{.range = {0.0f, 4.0f}, .step = 0.1});
    f.field("default_input_format", d.default_input_format,
            RecordCodec<DefaultInputFormat>{read_default_input_format, write_default_input_format});
    f.field("two_d_default", d.two_d_default, EnumCodec<TwoDDefault>{&kTwoDDefaults});
}

// Older files keep one eye swap for both window states under `display_swap_eyes` (a boolean) or
// `swap_eyes` ("auto", "on", "off" or a boolean). Either present key is moved to both present keys
// unless the file already holds one of those, which then decide alone.
Conversion<bool> read_swap_eyes(const Json& value) {
    static constexpr std::string_view kIds[] = {"auto", "on", "off"};
    if (value.is_boolean()) return value.get<bool>();
    if (!value.is_string()) return reject(invalid_type(value, "a boolean or a string"));
    const auto& id = value.get_ref<const std::string&>();
    if (id == "on") return true;
    if (id == "auto" || id == "off") return false;
    return reject(unknown_variant(id, kIds));
}

void carry_over_eye_swap(FieldReader& fields) {
    if (fields.has("display_swap_eyes_fullscreen") || fields.has("display_swap_eyes_windowed")) return;
    bool swap = false;
    if (fields.has("display_swap_eyes")) fields.field("display_swap_eyes", swap, kBool);
    else if (fields.has("swap_eyes")) fields.field("swap_eyes", swap, OlderKeyCodec<bool>{read_swap_eyes});
    else return;
    fields.object()["display_swap_eyes_fullscreen"] = swap;
    fields.object()["display_swap_eyes_windowed"] = swap;
}

}  // namespace

void read_display(FieldReader& fields, SettingsSnapshot& settings) {
    carry_over_eye_swap(fields);
    display_fields(fields, settings.display);
}

void write_display(FieldWriter& fields, const SettingsSnapshot& settings) { display_fields(fields, settings.display); }

}  // namespace nuvra::settings::internal
