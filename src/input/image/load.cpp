#include <chrono>
#include <functional>

#include "core/fd.h"
#include "input/archive/path_forms.h"
#include "input/image/bit_depth/sample_depth.h"
#include "input/image/decoder/decoder.h"
#include "input/image/exr_rows/exr_rows.h"
#include "input/image/gain_map/apply.h"
#include "input/image/hdr_rows/hdr_rows.h"
#include "input/image/image.h"
#include "input/image/internal/plain_load.h"
#include "input/image/jpeg_rows/jpeg_rows.h"
#include "input/image/picture/orientation.h"
#include "input/image/png_rows/png_rows.h"
#include "input/image/still/keep_original.h"
#include "input/image/tiff_rows/tiff_rows.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kLogTarget = "nuvra::input::image";
constexpr std::size_t kRowsHeadBytes = 1u << 20;

// Opens a format's row source over a fresh byte source from `open`; null when it declines.
template <class OpenSource, class OpenFormat>
RowResult<std::unique_ptr<RowSource>> open_over(OpenSource& open, OpenFormat&& open_format) {
    auto source = open();
    if (!source) return std::unexpected(std::move(source.error()));
    auto rows = open_format(std::move(*source));
    if (!rows) return std::unexpected(std::move(rows.error()));
    return std::unique_ptr<RowSource>(std::move(*rows));
}

// Interlaced, palette and low-depth PNG pictures are read whole.
RowResult<std::unique_ptr<PngRowSource>> open_png_rows(std::unique_ptr<ByteSource> source) {
    auto png = PngRowSource::open(std::move(source), kMaxPictureSide);
    if (!png) return std::unexpected(std::move(png.error()));
    const auto depth = (*png)->stored_bit_depth();
    if ((*png)->is_interlaced() || (*png)->is_palette() || (depth != 8 && depth != 16)) return nullptr;
    return png;
}

// A row source for the picture, or null when the rows road declines it (the picture is then
// decoded whole without a word). `open` makes a fresh byte source over the picture.
template <class OpenSource>
RowResult<std::unique_ptr<RowSource>> open_row_source(PictureFormat format, OpenSource&& open,
                                                      const std::function<RowResult<std::unique_ptr<JpegRowSource>>()>& open_jpeg) {
    switch (format) {
        case PictureFormat::Jpeg: {
            auto jpeg = open_jpeg();
            if (!jpeg) return std::unexpected(std::move(jpeg.error()));
            return std::unique_ptr<RowSource>(std::move(*jpeg));
        }
        case PictureFormat::Png: return open_over(open, open_png_rows);
        case PictureFormat::Tiff: return open_over(open, open_tiff_rows);
        case PictureFormat::OpenExr: return open_over(open, open_exr_rows);
        case PictureFormat::Radiance: return open_over(open, open_hdr_rows);
        case PictureFormat::Unknown: break;
    }
    return nullptr;
}

bool is_larger_than(std::uint32_t width, std::uint32_t height, std::uint32_t fit_limit) {
    return width > fit_limit || height > fit_limit;
}

// The rows road of a file; nothing when it declines.
RowResult<std::optional<DecodedStill>> load_in_rows(const std::filesystem::path& path, const PictureHeader& header,
                                                    std::uint32_t fit_limit, Clock::time_point start) {
    auto head_source = open_buffered_file(path, kRowsHeadBytes);
    if (!head_source) return std::unexpected(RowReadError::file_read(head_source.error()));
    std::vector<std::uint8_t> head(kRowsHeadBytes);
    auto got = (*head_source)->read_at(0, head);
    if (!got) return std::unexpected(RowReadError::file_read(got.error()));
    head.resize(*got);
    const PictureOrientation orientation = picture_orientation(head, header.orientation);
    if (guess_format(head) == PictureFormat::Jpeg && find_gain_map_xmp(head))
        NUVRA_LOG_WARN(kLogTarget, "gain map: {}x{} is read in rows past the texture cap; showing the SDR picture", header.width,
                       header.height);
    auto opened = open_row_source(
        guess_format(head),
        [&]() -> RowResult<std::unique_ptr<ByteSource>> {
            auto file = open_buffered_file(path);
            if (!file) return std::unexpected(RowReadError::file_read(file.error()));
            return std::unique_ptr<ByteSource>(std::move(*file));
        },
        [&] { return open_jpeg_rows_file(path); });
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return std::nullopt;
    auto still = decode_rows_fitted(std::move(*opened), orientation, fit_limit, header.colour, start);
    if (!still) return std::unexpected(std::move(still.error()));
    return std::move(*still);
}

struct DecodedGainMap {
    Picture picture;  // 8-bit RGB
    GainMapParams params;
};

// The gain map a JPEG carries, decoded; nothing (after a warning when one was found but cannot
// be used) otherwise.
std::optional<DecodedGainMap> decode_gain_map(std::span<const std::uint8_t> bytes, const PictureHeader& header) {
    if (header.format != PictureFormat::Jpeg) return std::nullopt;
    const auto found = find_jpeg_gain_map(bytes);
    if (!found) return std::nullopt;
    const auto map_bytes = bytes.subspan(found->picture.offset, found->picture.size);
    auto give_up = [](const std::string& reason) -> std::optional<DecodedGainMap> {
        NUVRA_LOG_WARN(kLogTarget, "gain map: not applied ({}); showing the SDR picture", reason);
        return std::nullopt;
    };
    auto map_header = read_picture_header(map_bytes, "gain map decode");
    if (!map_header) return give_up(map_header.error().text());
    if (map_header->width > header.width || map_header->height > header.height)
        return give_up(std::to_string(map_header->width) + "x" + std::to_string(map_header->height) + " is larger than the " +
                       std::to_string(header.width) + "x" + std::to_string(header.height) + " picture");
    auto map = decode_picture_whole(map_bytes, "gain map decode");
    if (!map) return give_up(map.error().text());
    return DecodedGainMap{convert_picture(std::move(map->picture), SourceLayout::Rgb8), found->params};
}

}  // namespace

ImageResult<DecodedStill> load_plain_still(const std::filesystem::path& path, std::uint32_t fit_limit) {
    const auto start = Clock::now();
    // Archive members and the like are read whole; only plain files stream. A header that does
    // not read sends the picture to the whole decode without a word: that decode reports it.
    std::optional<PictureHeader> header;
    if (!archive::is_virtual_media_path(path)) {
        if (auto read = read_picture_header_file(path, "image decoder init")) header = std::move(*read);
    }
    if (header && header->decoded_bytes <= kMaxDecodedBytes && is_larger_than(header->width, header->height, fit_limit)) {
        auto rows = load_in_rows(path, *header, fit_limit, start);
        if (rows && *rows) {
            (*rows)->source_bit_depth = file_sample_depth(path);
            return std::move(**rows);
        }
        if (!rows) NUVRA_LOG_WARN(kLogTarget, "{}; reading the picture whole instead", rows.error().text());
    }
    auto bytes = archive::read_file_bytes(path);
    if (!bytes) return std::unexpected(ImageDecodeError::io(bytes.error()));
    const std::span<const std::uint8_t> view(*bytes);
    auto still = decode_still_image(view, fit_limit);
    if (still) still->source_bit_depth = probe_sample_format(view);
    return still;
}

ImageResult<DecodedStill> decode_still_image(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit) {
    const auto start = Clock::now();
    auto header = read_picture_header(bytes, "image decoder init", "image decode (bytes)");
    if (!header) return std::unexpected(header.error());
    const PictureOrientation orientation = picture_orientation(bytes, header->orientation);
    auto gain_map = decode_gain_map(bytes, *header);
    if (is_larger_than(header->width, header->height, fit_limit)) {
        auto opened = open_row_source(
            header->format,
            [&]() -> RowResult<std::unique_ptr<ByteSource>> { return std::make_unique<MemorySource>(bytes); },
            [&] { return open_jpeg_rows_memory(bytes); });
        if (opened && *opened) {
            auto still = decode_rows_fitted(std::move(*opened), orientation, fit_limit, header->colour, start);
            if (still) {
                if (gain_map)
                    NUVRA_LOG_WARN(kLogTarget, "gain map: {}x{} is read in rows past the texture cap; showing the SDR picture",
                                   header->width, header->height);
                return std::move(*still);
            }
            NUVRA_LOG_WARN(kLogTarget, "{}; decoding the picture whole instead", still.error().text());
        } else if (!opened) {
            NUVRA_LOG_WARN(kLogTarget, "{}; decoding the picture whole instead", opened.error().text());
        }
    }
    const auto whole_start = Clock::now();
    auto whole = decode_picture_whole(bytes, "image decode (bytes)");
    if (!whole) return std::unexpected(whole.error());
    NUVRA_LOG_INFO(kLogTarget, "image decode (full): {}x{} in {}ms", whole->picture.width, whole->picture.height,
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - whole_start).count());
    if (gain_map)
        return apply_gain_map(std::move(whole->picture), gain_map->picture, gain_map->params, orientation, fit_limit,
                              whole->colour);
    return fit_and_keep_original(std::move(whole->picture), orientation, fit_limit, whole->colour);
}

}  // namespace nuvra::input::image
