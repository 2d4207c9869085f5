// The normalisation after every key has been read: clamps, rounding and pruning, in a fixed order.
#include "settings/internal/snapshot_json.h"
#include "settings/internal/value_readers.h"

namespace nuvra::settings::internal {

void normalise_settings(SettingsSnapshot& s) {
    auto clamp = [](float& value, float lo, float hi) { value = clamp_f32(value, lo, hi); };
    // Leia and scene view
    clamp(s.display.leia_crosstalk_strength, 0.0f, 10.0f);
    clamp(s.display.splat_pop_out, 0.0f, 4.0f);
    clamp(s.display.scene_eye_distance, 0.0f, 4.0f);
    // Ambient background
    clamp(s.ambient.ambient_background_intensity, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_blur_radius, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_depth, 0.0f, 0.03f);
    clamp(s.ambient.ambient_background_shadow, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_vignette, 0.0f, 1.0f);
    // Depth shaping
    clamp(s.depth.depth_gamma, 0.3f, 3.0f);
    clamp(s.depth.max_disparity, 0.0f, 0.02f);
}

}  // namespace nuvra::settings::internal
