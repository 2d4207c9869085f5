// The picture-tuning record: sharpening, colour-grading look and the image filter's controls.
// The snapshot holds the "Standard" copy; every image profile holds one more. Plain values.
#pragma once

#include <cstdint>

namespace nuvra::settings {

enum class ImageFilterPreset : std::uint8_t {
    None, BleachBypass, Bluecine, Chrome, Cinetone, ClassicNeg, ColdIce, Dramatic, Hollywood,
    LunaColor, MajesticNoir, Romantic, Morvane, Vintage,
    ColorVisionProtan, ColorVisionDeutan, ColorVisionTritan,
};

// The display curve assumed when HDR pictures are shown on an SDR screen.
enum class HdrDecodeCurve : std::uint8_t { Srgb, Power22 };

struct ImageSettings {
    bool sharpen_enabled = true;
    float sharpen_amount = 0.5f;               // [0, 1]
    ImageFilterPreset image_filter_preset = ImageFilterPreset::None;
    float image_filter_lut_intensity = 1.0f;   // [0, 1]: how strongly the look's table applies
    float image_filter_temperature = 0.0f;     // [-1, 1]
    float image_filter_tint = 0.0f;            // [-1, 1]
    float image_filter_exposure = 0.0f;        // [-2, 2]
    float image_filter_gamma = 1.0f;           // [0.5, 2]
    float image_filter_contrast = 0.0f;        // [-1, 1]
    float image_filter_highlights = 0.0f;      // [-1, 1]
    float image_filter_shadows = 0.0f;         // [-1, 1]
    float image_filter_saturation = 0.0f;      // [-1, 1]
    HdrDecodeCurve image_filter_hdr_decode = HdrDecodeCurve::Power22;
    bool operator==(const ImageSettings&) const = default;
};

}  // namespace nuvra::settings
