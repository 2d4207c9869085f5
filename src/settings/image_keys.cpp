// The picture settings' keys, shared by the snapshot's own copy and every image profile.
#include "settings/internal/key_groups.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kPresetIds[] = {
    "none",      "bleach-bypass", "bluecine", "chrome",  "cinetone", "classic-neg",
    "cold-ice",  "dramatic",      "hollywood", "luna-color", "majestic-noir", "romantic",
    "morvane",   "vintage",       "color-vision-protan", "color-vision-deutan", "color-vision-tritan"};
constexpr EnumTable kPresets{kPresetIds};

constexpr std::string_view kHdrCurveIds[] = {"srgb", "power22"};
constexpr EnumTable kHdrCurves{kHdrCurveIds};

template <class Fields, class Image>
void image_fields(Fields& f, Image& i) {
    f.field("sharpen_enabled", i.sharpen_enabled, kBool);
    f.field("sharpen_amount", i.sharpen_amount, F32Codec{.range = {0.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_preset", i.image_filter_preset, EnumCodec<ImageFilterPreset>{&kPresets});
    f.field("image_filter_lut_intensity", i.image_filter_lut_intensity, F32Codec{.range = {0.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_temperature", i.image_filter_temperature, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_tint", i.image_filter_tint, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_exposure", i.image_filter_exposure, F32Codec{.range = {-2.0f, 2.0f}, .step = 0.1});
    f.field("image_filter_gamma", i.image_filter_gamma, F32Codec{.range = {0.5f, 2.0f}, .step = 0.01});
    f.field("image_filter_contrast", i.image_filter_contrast, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_highlights", i.image_filter_highlights, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_shadows", i.image_filter_shadows, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_saturation", i.image_filter_saturation, F32Codec{.range = {-1.0f, 1.0f}, .step = 0.01});
    f.field("image_filter_hdr_decode", i.image_filter_hdr_decode, EnumCodec<HdrDecodeCurve>{&kHdrCurves});
}

}  // namespace

void read_image_settings(FieldReader& fields, ImageSettings& image) { image_fields(fields, image); }

void write_image_settings(FieldWriter& fields, const ImageSettings& image) { image_fields(fields, image); }

}  // namespace nuvra::settings::internal
