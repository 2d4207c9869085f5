#include "input/image/heif/heif.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "input/image/decoder/decoder.h"
#include "input/image/still/keep_original.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";

struct ContextFree { void operator()(heif_context* context) const { heif_context_free(context); } };
struct HandleRelease { void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); } };
struct ImageRelease { void operator()(heif_image* image) const { heif_image_release(image); } };

// libheif's plug-ins and codecs are not all safe to run side by side.
std::mutex& heif_lock() {
    static std::mutex lock;
    return lock;
}

ImageDecodeError heif_failure(const heif_error& error) {
    const auto failure = error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature
                             ? CodecFailure::Unsupported
                             : error.code == heif_error_Memory_allocation_error ? CodecFailure::Limits : CodecFailure::Format;
    auto decode = ImageDecodeError::codec_error("heif", failure, error.message ? error.message : "unknown error");
    decode.may_retry = false;  // FFmpeg 5.1 reads no HEIF items
    return decode;
}

}  // namespace

bool is_heif(std::span<const std::uint8_t> head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const auto type = heif_check_filetype(head.data(), static_cast<int>(std::min<std::size_t>(head.size(), 1 << 20)));
    return type == heif_filetype_yes_supported || type == heif_filetype_maybe;
}

ImageResult<DecodedStill> read_heif(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit) {
    Picture picture;
    {
        std::lock_guard guard(heif_lock());
        std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        auto error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
        if (error.code != heif_error_Ok) return std::unexpected(heif_failure(error));
        heif_image_handle* raw_handle = nullptr;
        error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
        if (error.code != heif_error_Ok) return std::unexpected(heif_failure(error));
        std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
        const int width = heif_image_handle_get_width(handle.get());
        const int height = heif_image_handle_get_height(handle.get());
        if (width <= 0 || height <= 0 || std::uint32_t(width) > kMaxPictureSide || std::uint32_t(height) > kMaxPictureSide)
            return std::unexpected(ImageDecodeError::zero_dimensions(width < 0 ? 0 : width, height < 0 ? 0 : height));
        heif_image* raw_image = nullptr;
        error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
        if (error.code != heif_error_Ok) return std::unexpected(heif_failure(error));
        std::unique_ptr<heif_image, ImageRelease> image(raw_image);
        const int out_width = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int out_height = heif_image_get_height(image.get(), heif_channel_interleaved);
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        if (!plane || out_width <= 0 || out_height <= 0 || stride < out_width * 4)
            return std::unexpected(heif_failure(heif_error{heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no RGBA plane"}));
        picture = make_picture(SourceLayout::Rgba8, std::uint32_t(out_width), std::uint32_t(out_height));
        auto out = picture.as<std::uint8_t>();
        for (int y = 0; y < out_height; ++y)
            std::memcpy(&out[std::size_t(y) * std::size_t(out_width) * 4], plane + std::size_t(y) * std::size_t(stride),
                        std::size_t(out_width) * 4);
    }
    NUVRA_LOG_INFO(kLogTarget, "heif: decoded the primary picture, {}x{}", picture.width, picture.height);
    return fit_and_keep_original(std::move(picture), 0, fit_limit, default_still_colour());
}

}  // namespace nuvra::input::image
