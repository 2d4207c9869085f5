// A whole snapshot to and from its JSON object: the key groups in member order, then the
// normalisation (reading) or the rounding and profile thinning (writing).
#include "settings/internal/snapshot_json.h"

#include <cmath>

#include "settings/internal/key_groups.h"

namespace nuvra::settings::internal {
namespace {

constexpr RoundingStep kRoundingSteps[] = {
    {"depth_gamma", 0.01},
    {"window_recovery", 0.05},
    {"edge_dilation_override", 0.05},
    {"edge_plateau_blur", 0.25},
    {"edge_inset", 0.05},
    {"edge_contrast", 0.25},
    {"edge_contrast_reach", 1.0},
    {"border_gradient", 0.05},
    {"streamline_mean_strength", 0.05},
    {"segment_median_strength", 0.05},
    {"max_disparity", 0.001},
    {"splat_pop_out", 0.1},
    {"scene_eye_distance", 0.1},
    {"default_convergence", 0.001},
    {"sharpen_amount", 0.01},
    {"image_filter_lut_intensity", 0.01},
    {"image_filter_temperature", 0.01},
    {"image_filter_tint", 0.01},
    {"image_filter_exposure", 0.1},
    {"image_filter_gamma", 0.01},
    {"image_filter_contrast", 0.01},
    {"image_filter_highlights", 0.01},
    {"image_filter_shadows", 0.01},
    {"image_filter_saturation", 0.01},
    {"subtitle_font_size", 0.005},
    {"subtitle_position_y", 0.01},
    {"subtitle_depth", 0.001},
    {"volume", 0.01},
    {"pointer_extra_size", 0.5},
    {"file_browser_tile_scale", 0.125},
    {"openxr_cinema_distance_m", 0.1},
    {"openxr_cinema_width_m", 0.1},
    {"openxr_cinema_vertical_offset_m", 0.1},
    {"openxr_cinema_curvature_deg", 1.0},
    {"openxr_super_sampling", 0.05},
    {"leia_crosstalk_strength", 0.05},
    {"ambient_background_intensity", 0.05},
    {"ambient_background_blur_radius", 0.1},
    {"ambient_background_depth", 0.001},
    {"ambient_background_shadow", 0.05},
    {"ambient_background_vignette", 0.05},
};

// The key groups in member order, which is the order of reading (and of its log messages).
struct KeyGroup {
    void (*read)(FieldReader&, SettingsSnapshot&);
    void (*write)(FieldWriter&, const SettingsSnapshot&);
};
constexpr KeyGroup kKeyGroups[] = {
    {read_display, write_display},
    {read_headset, write_headset},
    {read_input, write_input},
    {read_ambient_and_depth, write_ambient_and_depth},
    {read_layout, write_layout},
    {read_browser, write_browser},
    {read_library_and_image, write_library_and_image},
    {read_interface, write_interface},
    {read_capture_and_export, write_capture_and_export},
};

// A profile keeps only the picture settings in which it differs from the defaults, besides its
// id and name; a missing key reads back as its default.
void thin_image_profiles(Json& object) {
    const auto profiles = object.find("image_profiles");
    if (profiles == object.end() || !profiles->is_array()) return;
    Json defaults = Json::object();
    FieldWriter fields(defaults);
    write_image_settings(fields, ImageSettings{});
    round_settings_numbers(defaults);
    for (Json& profile : *profiles) {
        if (!profile.is_object()) continue;
        round_settings_numbers(profile);
        for (const auto& [key, value] : defaults.items())
            if (const auto found = profile.find(key); found != profile.end() && same_json(*found, value))
                profile.erase(found);
    }
}

}  // namespace

std::span<const RoundingStep> rounding_steps() { return kRoundingSteps; }

void round_settings_numbers(Json& object) {
    for (const RoundingStep& row : kRoundingSteps) {
        const auto found = object.find(row.key);
        if (found == object.end() || !found->is_number()) continue;
        const double rounded = std::round(found->get<double>() / row.step) / std::round(1.0 / row.step);
        if (std::isfinite(rounded)) *found = rounded;
    }
}

SettingsSnapshot settings_from_json(Json object) {
    SettingsSnapshot settings;
    FieldReader fields(object);
    for (const KeyGroup& group : kKeyGroups) group.read(fields, settings);
    normalise_settings(settings);
    return settings;  // keys left in `object` are unknown or older ones not needed: dropped
}

SettingsResult<Json> settings_to_json_object(const SettingsSnapshot& settings) {
    Json object = Json::object();
    FieldWriter fields(object);
    for (const KeyGroup& group : kKeyGroups) group.write(fields, settings);
    if (fields.error()) return std::unexpected(SettingsError::serialize(*fields.error()));
    round_settings_numbers(object);
    thin_image_profiles(object);
    return object;
}

}  // namespace nuvra::settings::internal
