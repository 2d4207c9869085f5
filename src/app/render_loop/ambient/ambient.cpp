#include "app/render_loop/ambient/ambient.h"

#include <algorithm>
#include <cmath>

#include "ffmpeg_util/decoded_frame.h"

namespace nuvra::app::render_loop::ambient {
namespace {

constexpr std::uint32_t kGridSide = 8;

// One 8-bit sample of a plane (10-bit samples shifted down and limited to 255); nothing when it
// lies outside the plane.
std::optional<int> sample_at(const ffmpeg_util::FramePlane& plane, std::size_t column, std::uint32_t row, bool wide) {
    const std::size_t size = wide ? 2 : 1;
    const std::size_t at = std::size_t{row} * plane.stride_bytes + column * size;
    if (at + size > plane.buffer.size()) return std::nullopt;
    const std::uint8_t* bytes = plane.buffer.data() + at;
    if (!wide) return bytes[0];
    return std::min((bytes[0] | (bytes[1] << 8)) >> 2, 255);
}

double to_linear_channel(double value) { return srgb_to_linear(std::clamp(value / 255.0, 0.0, 1.0)); }

}  // namespace

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::optional<LinearColour> sample_still_colour(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
    if (width < 2 || height < 2 || rgba.size() < std::size_t{width} * height * 4) return std::nullopt;
    std::array<double, 3> sum{};
    int counted = 0;
    for (std::uint32_t j = 0; j < kGridSide; ++j) {
        const std::size_t y = std::size_t{j} * height / kGridSide;
        for (std::uint32_t i = 0; i < kGridSide; ++i) {
            const std::size_t x = std::size_t{i} * width / kGridSide;
            const std::uint8_t* pixel = rgba.data() + (y * width + x) * 4;
            if (pixel[3] / 255.0 < 0.01) continue;
            for (int c = 0; c < 3; ++c) sum[c] += srgb_to_linear(pixel[c] / 255.0);
            ++counted;
        }
    }
    if (counted == 0) return LinearColour{};
    return LinearColour{static_cast<float>(sum[0] / counted), static_cast<float>(sum[1] / counted),
                        static_cast<float>(sum[2] / counted)};
}

std::optional<LinearColour> sample_frame_colour(const ffmpeg_util::DecodedFrame& frame) {
    if (!frame.has_planes() || frame.width < 2 || frame.height < 2) return std::nullopt;
    const bool wide = frame.bit_depth > 8;
    const bool interleaved = frame.layout == ffmpeg_util::PlaneLayout::ChromaInterleaved;
    std::array<double, 3> sum{};
    int counted = 0;
    for (std::uint32_t j = 0; j < kGridSide; ++j) {
        const auto y = static_cast<std::uint32_t>(std::uint64_t{j} * frame.height / kGridSide);
        const std::uint32_t cy = y >> frame.chroma_shift_y;
        for (std::uint32_t i = 0; i < kGridSide; ++i) {
            const auto x = static_cast<std::uint32_t>(std::uint64_t{i} * frame.width / kGridSide);
            const std::size_t cx = x >> frame.chroma_shift_x;
            const auto luma = sample_at(frame.planes[0], x, y, wide);
            const auto u = interleaved ? sample_at(frame.planes[1], 2 * cx, cy, wide) : sample_at(frame.planes[1], cx, cy, wide);
            const auto v = interleaved ? sample_at(frame.planes[1], 2 * cx + 1, cy, wide) : sample_at(frame.planes[2], cx, cy, wide);
            if (!luma || !u || !v) continue;
            const double yy = 1.164 * (*luma - 16), cb = *u - 128, cr = *v - 128;
            sum[0] += to_linear_channel(yy + 1.596 * cr);
            sum[1] += to_linear_channel(yy - 0.392 * cb - 0.813 * cr);
            sum[2] += to_linear_channel(yy + 2.017 * cb);
            ++counted;
        }
    }
    if (counted == 0) return std::nullopt;
    return LinearColour{static_cast<float>(sum[0] / counted), static_cast<float>(sum[1] / counted),
                        static_cast<float>(sum[2] / counted)};
}

detection::SceneCutPicture scene_cut_picture_of(const ffmpeg_util::DecodedFrame& frame) {
    if (!frame.has_planes()) return {};
    const bool interleaved = frame.layout == ffmpeg_util::PlaneLayout::ChromaInterleaved;
    const auto span_of = [](const ffmpeg_util::FramePlane& plane) {
        return std::span<const std::uint8_t>(plane.buffer.data(), plane.buffer.size());
    };
    return {.luma = span_of(frame.planes[0]),
            .luma_stride = frame.planes[0].stride_bytes,
            .width = frame.width,
            .height = frame.height,
            .chroma_u = span_of(frame.planes[1]),
            .chroma_v = interleaved ? std::span<const std::uint8_t>() : span_of(frame.planes[2]),
            .chroma_stride = frame.planes[1].stride_bytes,
            .chroma_interleaved = interleaved,
            .chroma_shift_x = frame.chroma_shift_x,
            .chroma_shift_y = frame.chroma_shift_y,
            .wide_samples = frame.bit_depth > 8};
}

}  // namespace nuvra::app::render_loop::ambient
