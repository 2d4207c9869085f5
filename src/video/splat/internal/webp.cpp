#include "video/splat/internal/webp.h"

#include <webp/decode.h>

#include <fmt/core.h>

namespace nuvra::video::splat::detail {
namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "not a WebP picture or a damaged one";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP picture is cut short";
    default: return "unknown WebP decoder failure";
    }
}

}  // namespace

std::optional<WebpSize> webp_size(std::span<const std::uint8_t> bytes, std::string& error) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        error = status_text(status);
        return std::nullopt;
    }
    if (features.width <= 0 || features.height <= 0) {
        error = "the WebP picture has no pixels";
        return std::nullopt;
    }
    return WebpSize{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

std::optional<RgbaPicture> decode_webp_rgba(std::span<const std::uint8_t> bytes, std::uint64_t max_rgba_bytes,
                                            std::string& error) {
    const auto size = webp_size(bytes, error);
    if (!size) return std::nullopt;
    if (size->rgba_bytes() > max_rgba_bytes) {
        error = fmt::format("a {} x {} picture needs more than the {} bytes allowed", size->width, size->height,
                            max_rgba_bytes);
        return std::nullopt;
    }
    RgbaPicture picture;
    picture.width = size->width;
    picture.height = size->height;
    picture.rgba.resize(static_cast<std::size_t>(size->rgba_bytes()));
    const int stride = static_cast<int>(size->width) * 4;
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(), stride)) {
        error = "the WebP picture could not be decoded";
        return std::nullopt;
    }
    return picture;
}

}  // namespace nuvra::video::splat::detail
