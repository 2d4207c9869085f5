// Ambient background, visualizer and depth keys, with the depth Test Lab's keys among them, and
// their older keys and ids.
#include "settings/internal/key_groups.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kAmbientModeIds[] = {
    "solid-black", "solid-dark-gray", "solid-gray", "solid-white", "solid-sampled",
    "edge-blur",   "mirror-blur",     "cover-blur", "virtual-desktop-passthrough"};
// Older ids are still read: "off", "solid-sample" and "solid-magenta".
constexpr EnumAlias kAmbientModesAccepted[] = {
    {"off", 0},        {"solid-black", 0},  {"solid-dark-gray", 1}, {"solid-gray", 2},
    {"solid-white", 3}, {"solid-sample", 4}, {"solid-sampled", 4},   {"edge-blur", 5},
    {"mirror-blur", 6}, {"cover-blur", 7},   {"solid-magenta", 8},   {"virtual-desktop-passthrough", 8}};
constexpr EnumTable kAmbientModes{kAmbientModeIds, kAmbientModesAccepted};

constexpr std::string_view kBackdropIds[] = {"checkerboard", "black", "dark-gray", "white", "green"};
constexpr EnumTable kBackdrops{kBackdropIds};

constexpr std::string_view kVisualizerWorldIds[] = {"auto", "cymatics", "swarm", "membrane", "sphere", "arcade-drive"};
constexpr EnumTable kVisualizerWorlds{kVisualizerWorldIds};

constexpr std::string_view kPerFileStorageIds[] = {"off", "attached-to-file", "xmp-sidecar", "filename-suffix"};
constexpr EnumAlias kPerFileStorageAccepted[] = {
    {"off", 0}, {"attached-to-file", 1}, {"ntfs-ads", 1}, {"xmp-sidecar", 2}, {"filename-suffix", 3}};
constexpr EnumTable kPerFileStorages{kPerFileStorageIds, kPerFileStorageAccepted};

constexpr std::string_view kLineCorrectionIds[] = {"off", "streamline-mean", "segment-median"};
constexpr EnumTable kLineCorrections{kLineCorrectionIds};
constexpr EnumCodec<LineCorrectionMode> kLineCorrectionCodec{&kLineCorrections};

// The single strength of older files goes to the strength of the chosen mode, unless the file
// also holds that one; it then passes through that key's reading and clamp.
void carry_over_line_correction_strength(FieldReader& fields, TestLabSettings& lab) {
    fields.field("line_correction", lab.line_correction, kLineCorrectionCodec);
    std::optional<Json> strength = fields.take("line_correction_strength");
    if (!strength) return;
    const char* target = lab.line_correction == LineCorrectionMode::StreamlineMean ? "streamline_mean_strength"
                         : lab.line_correction == LineCorrectionMode::SegmentMedian ? "segment_median_strength"
                                                                                    : nullptr;
    if (target && !fields.has(target)) fields.object()[target] = std::move(*strength);
}

template <class Fields, class Lab>
void test_lab_fields(Fields& f, Lab& lab) {
    if constexpr (Fields::is_reader) carry_over_line_correction_strength(f, lab);
    f.field("screen_plane_follows_subject", lab.screen_plane_follows_subject, kBool);
    f.field("fine_structure", lab.fine_structure, kBool);
    f.field("background_smoothing", lab.background_smoothing, kBool);
    f.field("reshape_smoothing", lab.reshape_smoothing, kBool);
    f.field("depth_upscale", lab.depth_upscale, kBool);
    f.field("window_recovery", lab.window_recovery, F32Codec{.range = {0.05f, 1.0f}, .step = 0.05});
    f.field("edge_dilation_override", lab.edge_dilation_override,
            optional_of(F32Codec{.range = {0.0f, 3.0f}, .step = 0.05}, WhenUnset::Null));
    f.field("edge_plateau", lab.edge_plateau, kBool);
    f.field("edge_plateau_blur", lab.edge_plateau_blur, F32Codec{.range = {0.0f, 1.0f}, .step = 0.25});
    f.field("edge_width_adaptive", lab.edge_width_adaptive, kBool);
    f.field("edge_inset", lab.edge_inset, F32Codec{.range = {0.0f, 0.25f}, .step = 0.05});
    f.field("edge_contrast", lab.edge_contrast, F32Codec{.range = {0.0f, 1.0f}, .step = 0.25});
    f.field("edge_contrast_reach", lab.edge_contrast_reach, F32Codec{.range = {4.0f, 12.0f}, .step = 1.0});
    f.field("edge_contrast_hold", lab.edge_contrast_hold, kBool);
    f.field("line_correction", lab.line_correction, kLineCorrectionCodec);
    f.field("streamline_mean_strength", lab.streamline_mean_strength, F32Codec{.range = {0.0f, 1.0f}, .step = 0.05});
    f.field("segment_median_strength", lab.segment_median_strength, F32Codec{.range = {0.0f, 1.0f}, .step = 0.05});
    f.field("border_gradient", lab.border_gradient, F32Codec{.range = {0.05f, 0.5f}, .step = 0.05});
}

template <class Fields, class Settings>
void ambient_and_depth_fields(Fields& f, Settings& s) {
    auto& a = s.ambient;
    f.field("ambient_background_mode", a.ambient_background_mode, EnumCodec<AmbientBackgroundMode>{&kAmbientModes});
    f.field("ambient_background_intensity", a.ambient_background_intensity,
            F32Codec{.range = {0.0f, 1.0f}, .step = 0.05});
    f.field("ambient_background_blur_radius", a.ambient_background_blur_radius,
            F32Codec{.range = {0.0f, 1.0f}, .step = 0.1});
    f.field("ambient_background_depth", a.ambient_background_depth, F32Codec{.range = {0.0f, 0.03f}, .step = 0.001});
    f.field("ambient_background_shadow", a.ambient_background_shadow, F32Codec{.range = {0.0f, 1.0f}, .step = 0.05});
    f.field("ambient_background_vignette", a.ambient_background_vignette,
            F32Codec{.range = {0.0f, 1.0f}, .step = 0.05});
    f.field("transparency_backdrop", a.transparency_backdrop, EnumCodec<TransparencyBackdrop>{&kBackdrops});
    f.field("prefer_cover_art", a.prefer_cover_art, kBool);
    f.field("visualizer_world", a.visualizer_world, EnumCodec<VisualizerWorld>{&kVisualizerWorlds});
    auto& d = s.depth;
    f.field("depth_model_id", d.depth_model_id, kString);
    f.field("stills_depth_model_id", d.stills_depth_model_id, kString);
    f.field("sphere_depth_model_id", d.sphere_depth_model_id, kString);
    f.field("inference_resolution", d.inference_resolution, kU32);
    f.field("stills_inference_resolution", d.stills_inference_resolution, kU32);
    f.field("stills_tiled_depth", d.stills_tiled_depth, kBool);
    f.field("depth_gamma", d.depth_gamma, F32Codec{.range = {0.3f, 3.0f}, .step = 0.01});
    f.field("experimental_unlocked", d.experimental_unlocked, kBool);
    test_lab_fields(f, s.test_lab);
    f.field("max_disparity", d.max_disparity, F32Codec{.range = {0.0f, 0.02f}, .step = 0.001});
    if constexpr (Fields::is_reader) {
        // Older files name the per-file store `per_image_storage`; its value is read as the
        // present key's, and rejected under that name.
        std::optional<Json> older = f.take("per_image_storage");
        if (older && !f.has("per_file_storage")) f.object()["per_file_storage"] = std::move(*older);
    }
    f.field("per_file_storage", d.per_file_storage, EnumCodec<PerFileStorage>{&kPerFileStorages});
}

}  // namespace

void read_ambient_and_depth(FieldReader& fields, SettingsSnapshot& settings) {
    ambient_and_depth_fields(fields, settings);
}

void write_ambient_and_depth(FieldWriter& fields, const SettingsSnapshot& settings) {
    ambient_and_depth_fields(fields, settings);
}

}  // namespace nuvra::settings::internal

namespace nuvra::settings {

std::string_view backdrop_id(TransparencyBackdrop backdrop) {
    return internal::enum_id(internal::kBackdrops, backdrop);
}

}  // namespace nuvra::settings
