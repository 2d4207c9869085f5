#include "input/image/gain_map/apply.h"

#include <chrono>

#include "input/image/gain_map/gain_map.h"
#include "input/image/still/keep_original.h"
#include "input/pad/pad.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";

}  // namespace

ImageResult<DecodedStill> apply_gain_map(Picture base, const Picture& map, const GainMapParams& params,
                                         PictureOrientation orientation, std::uint32_t fit_limit,
                                         const ColourDescription& colour) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t width = base.width, height = base.height;
    const bool eight_bit = base.layout == SourceLayout::Rgb8 || base.layout == SourceLayout::Rgba8;
    const Picture rgb = convert_picture(base, eight_bit ? SourceLayout::Rgb8 : SourceLayout::Rgb16);

    std::vector<float> linear = base_linear_table(colour.transfer, eight_bit ? 256 : 65536);
    linear.back() = colour.transfer == colour_code::kTransferPq ? 100.0f : 1.0f;
    std::array<std::vector<float>, 3> gains;
    std::array<float, 6> offsets{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto& v = params.values;
        gains[c] = params.kind == GainMapParams::Kind::Apple ? apple_gain_table(v[0])
                                                             : iso_gain_table(v[c], v[3 + c], v[6 + c]);
        if (params.kind == GainMapParams::Kind::IsoAdobe) {
            offsets[c * 2] = v[9 + c];
            offsets[c * 2 + 1] = v[12 + c];
        }
    }
    const auto columns = gain_map_taps(map.width, width);
    const auto rows = gain_map_taps(map.height, height);
    const GainMapTables tables{columns, rows, linear, {gains[0], gains[1], gains[2]}, offsets};
    const GainMapPixels pixels{map.as<std::uint8_t>(), map.width, map.height};
    std::vector<float> out = eight_bit ? image::apply_gain_map(width, height, rgb.as<std::uint8_t>(), pixels, tables)
                                       : image::apply_gain_map(width, height, rgb.as<std::uint16_t>(), pixels, tables);
    if (base.layout == SourceLayout::Rgba8 || base.layout == SourceLayout::Rgba16) {
        const std::size_t count = std::size_t{width} * height;
        for (std::size_t i = 0; i < count; ++i)
            out[i * 4 + 3] = base.layout == SourceLayout::Rgba8 ? base.as<std::uint8_t>()[i * 4 + 3] / 255.0f
                                                                : base.as<std::uint16_t>()[i * 4 + 3] / 65535.0f;
    }
    NUVRA_LOG_INFO(kLogTarget, "gain map: {}x{} map applied over {}x{} in {}ms", map.width, map.height, width, height,
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());

    Picture hdr{SourceLayout::Rgba32F, width, height, std::move(out)};
    ColourDescription linear_colour = colour;
    linear_colour.transfer = colour_code::kTransferLinear;
    auto still = fit_and_keep_original(std::move(hdr), orientation, fit_limit, linear_colour);
    if (!still) return still;

    // The SDR companion: the base as stored, upright and fitted like the HDR copy.
    Picture sdr = convert_picture(fit_to_bound(orient_picture(std::move(base), orientation), fit_limit, fit_limit),
                                  SourceLayout::Rgba8);
    if (!still->upload) return still;
    std::vector<std::uint8_t> sdr_bytes(sdr.as<std::uint8_t>().begin(), sdr.as<std::uint8_t>().end());
    if (sdr.width != still->upload->width || sdr.height != still->upload->height)
        sdr_bytes = pad::pad_to_size(sdr_bytes, sdr.width, sdr.height, still->upload->width, still->upload->height);
    if (sdr_bytes.size() != std::size_t{still->upload->width} * still->upload->height * 4) {
        NUVRA_LOG_WARN(kLogTarget, "gain map: the SDR picture came out {}x{} against the light's {}x{}", sdr.width, sdr.height,
                       still->upload->width, still->upload->height);
        return still;
    }
    auto upload = std::make_shared<GpuUploadSet>(*still->upload);
    upload->rgba8 = std::move(sdr_bytes);
    upload->rgba8_colour = colour;
    still->upload = std::move(upload);
    return still;
}

}  // namespace nuvra::input::image
