#include "input/image/decoder/decoder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "input/image/exr_rows/exr_context.h"
#include "input/image/exr_rows/exr_rows.h"
#include "input/image/hdr_rows/hdr_rows.h"
#include "input/image/jpeg_rows/jpeg_rows.h"
#include "input/image/jpeg_rows/jpeg_shim.h"
#include "input/image/picture/orientation.h"
#include "input/image/png_rows/png_rows.h"
#include "input/image/tiff_rows/tiff_rows.h"

namespace nuvra::input::image {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr int kJpegGrayscale = 1;
// A JPEG spends at least a bit on each 8x8 block of a scan: a header that claims far more pixels
// than its bytes can carry (eight times that bound) belongs to a damaged or hostile file, which
// must not size memory or the originals store by it.
constexpr std::uint64_t kMostJpegPixelsPerByte = 64 * 8 * 8;

ColourDescription colour_from_profile(std::span<const std::uint8_t> profile) {
    if (profile.empty()) return default_still_colour();
    return icc_colour_description(profile).value_or(default_still_colour());
}

// Where the picture's bytes come from: memory, or a file opened afresh for each reader.
struct Origin {
    std::span<const std::uint8_t> bytes;
    const std::filesystem::path* path = nullptr;

    // The picture's size in bytes; nothing when the file cannot be asked.
    std::optional<std::uint64_t> length() const {
        if (!path) return bytes.size();
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*path, error);
        if (error) return std::nullopt;
        return size;
    }

    Result<std::unique_ptr<ByteSource>> open(std::size_t buffer = kRowSourceBuffer) const {
        if (!path) return std::make_unique<MemorySource>(bytes);
        auto file = open_buffered_file(*path, buffer);
        if (!file) return std::unexpected(file.error());
        return std::unique_ptr<ByteSource>(std::move(*file));
    }
};

ImageDecodeError codec(std::string_view context, const RowReadError& error, CodecFailure failure = CodecFailure::Format) {
    return ImageDecodeError::codec_error(context, failure, error.text());
}

struct JpegHeader {
    std::uint32_t width = 0, height = 0;
    int colour_space = 0;
    std::vector<std::uint8_t> profile;
};

ImageResult<JpegHeader> read_jpeg_header(const Origin& origin, std::string_view context) {
    JpegHeader header;
    int failed = 1;
    JpegShim* shim = origin.path ? jpeg_shim_open_file(origin.path->c_str(), &header.width, &header.height,
                                                       &header.colour_space, &failed)
                                 : jpeg_shim_open_memory(origin.bytes.data(), origin.bytes.size(), &header.width,
                                                         &header.height, &header.colour_space, &failed);
    if (!shim) return std::unexpected(ImageDecodeError::codec_error(context, CodecFailure::Limits, "libjpeg could not allocate a decoder"));
    if (failed) {
        auto error = ImageDecodeError::codec_error(context, CodecFailure::Format, jpeg_shim_error_message(shim));
        jpeg_shim_free(shim);
        return std::unexpected(std::move(error));
    }
    std::uint8_t* profile = nullptr;
    unsigned int length = 0;
    if (jpeg_shim_icc_profile(shim, &profile, &length) == 0 && profile) {
        header.profile.assign(profile, profile + length);
        std::free(profile);
    }
    jpeg_shim_free(shim);
    return header;
}

ImageResult<PictureHeader> read_header(const Origin& origin, std::span<const std::uint8_t> head, std::string_view context,
                                       std::string_view size_context) {
    PictureHeader header;
    header.format = guess_format(head);
    std::uint64_t bytes_per_pixel = 0;
    switch (header.format) {
        case PictureFormat::Jpeg: {
            auto jpeg = read_jpeg_header(origin, context);
            if (!jpeg) return std::unexpected(jpeg.error());
            header.width = jpeg->width;
            header.height = jpeg->height;
            if (const std::optional<std::uint64_t> bytes = origin.length();
                bytes && std::uint64_t{header.width} * header.height > *bytes * kMostJpegPixelsPerByte)
                return std::unexpected(ImageDecodeError::codec_error(
                    context, CodecFailure::Format,
                    fmt::format("the picture claims {}x{} pixels, more than its {} bytes can hold", header.width,
                                header.height, *bytes)));
            header.colour = colour_from_profile(jpeg->profile);
            bytes_per_pixel = jpeg->colour_space == kJpegGrayscale ? 1 : 3;
            break;
        }
        case PictureFormat::Png: {
            auto source = origin.open(8 * 1024);
            if (!source) return std::unexpected(ImageDecodeError::io(source.error()));
            auto png = PngRowSource::open(std::move(*source), kMaxPictureSide);
            if (!png) return std::unexpected(codec(context, png.error()));
            header.width = (*png)->width();
            header.height = (*png)->height();
            header.colour = colour_from_profile((*png)->icc_profile());
            bytes_per_pixel = channel_count((*png)->layout()) * (sample_kind((*png)->layout()) == SampleKind::U16 ? 2 : 1);
            break;
        }
        case PictureFormat::Tiff: {
            auto source = origin.open(8 * 1024);
            if (!source) return std::unexpected(ImageDecodeError::io(source.error()));
            auto facts = read_tiff_facts(std::move(*source));
            if (!facts) return std::unexpected(codec(context, facts.error()));
            header.width = facts->width;
            header.height = facts->height;
            header.orientation = facts->orientation;
            header.colour = colour_from_profile(facts->icc_profile);
            bytes_per_pixel = std::max<std::uint64_t>(std::uint64_t{facts->samples_per_pixel} * ((facts->bits_per_sample + 7u) / 8u), 4);
            break;
        }
        case PictureFormat::OpenExr: {
            auto source = origin.open(8 * 1024);
            if (!source) return std::unexpected(ImageDecodeError::io(source.error()));
            const ExrContext context_of_file(**source);
            if (!context_of_file.ok())
                return std::unexpected(ImageDecodeError::codec_error(context, CodecFailure::Format, context_of_file.message(EXR_ERR_FILE_BAD_HEADER)));
            exr_attr_box2i_t display{};
            const exr_result_t result = exr_get_display_window(context_of_file.get(), 0, &display);
            if (result != EXR_ERR_SUCCESS)
                return std::unexpected(ImageDecodeError::codec_error(context, CodecFailure::Format, context_of_file.message(result)));
            const std::int64_t width = std::int64_t{display.max.x} - display.min.x + 1;
            const std::int64_t height = std::int64_t{display.max.y} - display.min.y + 1;
            header.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, 0, UINT32_MAX));
            header.height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(height, 0, UINT32_MAX));
            header.colour = default_still_colour();
            bytes_per_pixel = 16;
            break;
        }
        case PictureFormat::Radiance: {
            auto source = origin.open(8 * 1024);
            if (!source) return std::unexpected(ImageDecodeError::io(source.error()));
            auto hdr = open_hdr_rows(std::move(*source));
            if (!hdr) return std::unexpected(codec(context, hdr.error()));
            header.width = (*hdr)->width();
            header.height = (*hdr)->height();
            header.colour = default_still_colour();
            bytes_per_pixel = 12;
            break;
        }
        case PictureFormat::Unknown:
            return std::unexpected(ImageDecodeError::codec_error(context, CodecFailure::Unsupported,
                                                                 "the picture's format could not be determined"));
    }
    if (header.width > kMaxPictureSide || header.height > kMaxPictureSide)
        return std::unexpected(ImageDecodeError::codec_error(
            context, CodecFailure::Limits,
            fmt::format("the picture's size {}x{} is beyond the limit of {} pixels a side", header.width, header.height, kMaxPictureSide)));
    header.decoded_bytes = std::uint64_t{header.width} * header.height * bytes_per_pixel;
    if (header.decoded_bytes > kMaxDecodedBytes)
        return std::unexpected(ImageDecodeError::too_large(size_context, header.width, header.height, header.decoded_bytes));
    return header;
}

}  // namespace

PictureFormat guess_format(std::span<const std::uint8_t> head) {
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return PictureFormat::Jpeg;
    if (head.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()))
        return PictureFormat::Png;
    if (is_tiff_signature(head)) return PictureFormat::Tiff;
    if (is_exr_signature(head)) return PictureFormat::OpenExr;
    if (is_hdr_signature(head)) return PictureFormat::Radiance;
    return PictureFormat::Unknown;
}

std::uint64_t whole_decode_limit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kMaxDecodedBytes;
    return std::min<std::uint64_t>(kMaxDecodedBytes, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page));
}

ImageResult<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes, std::string_view context,
                                               std::string_view size_context) {
    return read_header(Origin{.bytes = bytes}, bytes, context, size_context.empty() ? context : size_context);
}

ImageResult<PictureHeader> read_picture_header_file(const std::filesystem::path& path, std::string_view context) {
    auto source = open_buffered_file(path, 8 * 1024);
    if (!source) return std::unexpected(ImageDecodeError::io(source.error()));
    std::vector<std::uint8_t> head(kHeadBytes);
    auto got = (*source)->read_at(0, head);
    if (!got) return std::unexpected(ImageDecodeError::io(got.error()));
    head.resize(*got);
    auto header = read_header(Origin{.path = &path}, head, context, context);
    if (header && header->format == PictureFormat::Jpeg) header->orientation = picture_orientation(head, 0);
    return header;
}

RowResult<Picture> collect_rows(RowSource& source) {
    Picture picture{.layout = source.layout(), .width = source.width(), .height = source.height()};
    picture.samples = make_picture(source.layout(), 0, 0).samples;
    const std::size_t total = std::size_t{source.width()} * source.height() * channel_count(source.layout());
    // Capacity is only reserved: pages are touched as rows arrive, so a damaged file that claims
    // a huge size costs only what its data fill.
    std::visit([&](auto& samples) { samples.reserve(total); }, picture.samples);
    while (true) {
        auto band = source.next_band();
        if (!band) return std::unexpected(std::move(band.error()));
        if (!*band) break;
        std::visit(
            [&](auto& samples) {
                using T = typename std::decay_t<decltype(samples)>::value_type;
                const auto& rows = std::get<std::vector<T>>((*band)->samples);
                samples.insert(samples.end(), rows.begin(), rows.end());
            },
            picture.samples);
    }
    if (sample_count(picture.samples) != total)
        return std::unexpected(RowReadError::fitted_buffers(fmt::format("{} samples for a picture of {}", sample_count(picture.samples), total)));
    return picture;
}

ImageResult<WholePicture> decode_picture_whole(std::span<const std::uint8_t> bytes, std::string_view context) {
    auto header = read_picture_header(bytes, context);
    if (!header) return std::unexpected(header.error());
    if (header->decoded_bytes > whole_decode_limit())
        return std::unexpected(ImageDecodeError::too_large(context, header->width, header->height, header->decoded_bytes));
    WholePicture whole{.orientation = picture_orientation(bytes, header->orientation), .colour = header->colour};
    RowResult<Picture> picture = std::unexpected(RowReadError::exr_coverage());
    try {
        switch (header->format) {
            case PictureFormat::Jpeg: {
                auto source = open_jpeg_rows_memory(bytes);
                if (!source) picture = std::unexpected(source.error());
                else if (!*source) picture = std::unexpected(RowReadError::jpeg_step("header read", "the colour space is not supported"));
                else picture = collect_rows(**source);
                break;
            }
            case PictureFormat::Png: {
                auto source = PngRowSource::open(std::make_unique<MemorySource>(bytes), kMaxPictureSide);
                if (!source) picture = std::unexpected(source.error());
                else picture = (*source)->is_interlaced() ? (*source)->read_whole() : collect_rows(**source);
                break;
            }
            case PictureFormat::Tiff: {
                auto source = open_tiff_rows(std::make_unique<MemorySource>(bytes));
                if (!source) picture = std::unexpected(source.error());
                else picture = *source ? collect_rows(**source) : decode_tiff_rgba(std::make_unique<MemorySource>(bytes));
                break;
            }
            case PictureFormat::OpenExr: {
                auto source = open_exr_rows(std::make_unique<MemorySource>(bytes));
                if (!source) picture = std::unexpected(source.error());
                else picture = *source ? collect_rows(**source) : decode_exr_rgba(std::make_unique<MemorySource>(bytes));
                break;
            }
            case PictureFormat::Radiance: {
                auto source = open_hdr_rows(std::make_unique<MemorySource>(bytes));
                if (!source) picture = std::unexpected(source.error());
                else picture = collect_rows(**source);
                break;
            }
            case PictureFormat::Unknown: break;
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(ImageDecodeError::too_large(context, header->width, header->height, header->decoded_bytes));
    }
    if (!picture) return std::unexpected(codec(context, picture.error()));
    whole.picture = std::move(*picture);
    return whole;
}

}  // namespace nuvra::input::image
