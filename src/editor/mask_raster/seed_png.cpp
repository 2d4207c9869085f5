// The PNG form of a seed raster. Writing is done here so that the chunks, the compression level
// and the per-row filter choice are exactly the stored form's; reading takes any valid PNG
// through libpng.
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/core.h>

#include "editor/mask_raster/mask_raster.h"

namespace nuvra::editor::mask_raster {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One row filtered with PNG filter `type` (1 Sub, 2 Up, 3 Average, 4 Paeth); one byte per texel.
void filter_row(int type, std::span<const std::uint8_t> row, std::span<const std::uint8_t> above,
                std::uint8_t* out) {
    for (std::size_t x = 0; x < row.size(); ++x) {
        const std::uint8_t a = x > 0 ? row[x - 1] : 0, b = above[x], c = x > 0 ? above[x - 1] : 0;
        std::uint8_t predicted = 0;
        switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = static_cast<std::uint8_t>((a + b) / 2); break;
            default: predicted = paeth(a, b, c); break;
        }
        out[x] = static_cast<std::uint8_t>(row[x] - predicted);
    }
}

std::uint64_t signed_magnitude(std::span<const std::uint8_t> bytes) {
    std::uint64_t sum = 0;
    for (std::uint8_t b : bytes) sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(b))));
    return sum;
}

// The filtered image: per row the filter byte and the filtered texels.
std::vector<std::uint8_t> filtered_rows(const MaskRaster& raster) {
    const std::size_t width = raster.width;
    std::vector<std::uint8_t> out;
    out.reserve((width + 1) * raster.height);
    const std::vector<std::uint8_t> zero_row(width, 0);
    std::vector<std::uint8_t> trial(width), best(width);
    for (std::size_t y = 0; y < raster.height; ++y) {
        const std::span<const std::uint8_t> row(raster.texels.data() + y * width, width);
        const std::span<const std::uint8_t> above =
            y == 0 ? std::span<const std::uint8_t>(zero_row) : std::span<const std::uint8_t>(raster.texels.data() + (y - 1) * width, width);
        int best_type = 0;
        std::uint64_t best_sum = 0;
        for (int type : {2, 1, 3, 4}) {  // Up, Sub, Average, Paeth; the first smallest wins
            filter_row(type, row, above, trial.data());
            const std::uint64_t sum = signed_magnitude(trial);
            if (best_type == 0 || sum < best_sum) {
                best_type = type;
                best_sum = sum;
                best.swap(trial);
            }
        }
        out.push_back(static_cast<std::uint8_t>(best_type));
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_seed_png(const MaskRaster& raster) {
    if (raster.width == 0 || raster.height == 0 ||
        raster.texels.size() != static_cast<std::uint64_t>(raster.width) * raster.height) {
        return fail(ErrorKind::InvalidInput, fmt::format("a mask of {} x {} texels with {} bytes cannot be encoded",
                                                         raster.width, raster.height, raster.texels.size()));
    }
    const std::vector<std::uint8_t> rows = filtered_rows(raster);
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (const int code = compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 6);
        code != Z_OK) {
        return fail(ErrorKind::Other, fmt::format("png: zlib error {}", code));
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    put_u32(header, raster.width);
    put_u32(header, raster.height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // depth 8, greyscale, deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

Result<MaskRaster> decode_seed_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return fail(ErrorKind::InvalidData, image.message);
    }
    // The header was read, so IHDR is the chunk after the signature: bit depth at byte 24, colour
    // type at byte 25.
    if (png.size() < 26 || png[24] != 8 || png[25] != PNG_COLOR_TYPE_GRAY) {
        png_image_free(&image);
        return fail(ErrorKind::InvalidData, "not an eight-bit grayscale PNG");
    }
    if (image.width < 1 || image.width > kMostSeedSide || image.height < 1 || image.height > kMostSeedSide) {
        png_image_free(&image);
        return fail(ErrorKind::InvalidData, fmt::format("{} x {} texels", image.width, image.height));
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> texels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, texels.data(), 0, nullptr)) {
        return fail(ErrorKind::InvalidData, image.message);
    }
    return new_mask_raster(image.width, image.height, std::move(texels));
}

}  // namespace nuvra::editor::mask_raster
