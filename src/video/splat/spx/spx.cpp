#include "video/splat/spx/spx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "logging/logging.h"
#include "video/splat/internal/decompress.h"
#include "video/splat/internal/webp.h"

namespace nuvra::video::splat::spx {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::spx";
constexpr std::uint64_t kBlockCeiling = 2'147'483'648;
constexpr std::uint64_t kPaletteCeiling = 3'932'160;
constexpr std::size_t kEntryBytes = 60;

using Bytes = std::span<const std::uint8_t>;
using Buffer = std::vector<std::uint8_t>;

SpxError error(SpxErrorKind kind, std::string text) { return {kind, std::move(text)}; }
SpxError too_short(std::uint64_t n) { return error(SpxErrorKind::BlockTooShort, fmt::format(".spx block is shorter than its {} primitives need", n)); }

enum class Rotation { Three, Four, Largest };

// The running sum of the decoded bytes of one block's pictures, against its ceiling.
struct PictureBudget {
    std::uint64_t used = 0;
    std::uint64_t ceiling = kBlockCeiling;
};

std::expected<Buffer, SpxError> decode_spx_webp(Bytes bytes, std::uint64_t n, std::uint64_t least_pixels, PictureBudget& budget) {
    std::string reason;
    const auto size = detail::webp_size(bytes, reason);
    if (!size) return std::unexpected(error(SpxErrorKind::WebpUndecodable, fmt::format(".spx WebP plane could not be decoded: {}", reason)));
    budget.used += size->rgba_bytes();
    if (budget.used > budget.ceiling)
        return std::unexpected(error(SpxErrorKind::WebpTooLarge,
                                     fmt::format(".spx block holds WebP images of more than the {} bytes this reader accepts", budget.ceiling)));
    if (std::uint64_t{size->width} * size->height < least_pixels) return std::unexpected(too_short(n));
    auto picture = detail::decode_webp_rgba(bytes, budget.ceiling, reason);
    if (!picture) return std::unexpected(error(SpxErrorKind::WebpUndecodable, fmt::format(".spx WebP plane could not be decoded: {}", reason)));
    return std::move(picture->rgba);
}

// The pictures of a block: frames of a u32 length and one WebP file each.
std::expected<std::vector<Buffer>, SpxError> read_spx_webp_images(Bytes data, std::uint64_t n, std::span<const std::uint64_t> least_pixels,
                                                                  std::size_t most, std::size_t least) {
    PictureBudget budget;
    std::vector<Buffer> images;
    std::uint64_t at = 0;
    while (images.size() < most && at + 4 <= data.size()) {
        const std::uint64_t length = bytes::le32(data, static_cast<std::size_t>(at));
        if (length == 0 || length > data.size() - at - 4) break;
        const std::uint64_t least_here = images.size() < least_pixels.size() ? least_pixels[images.size()] : n;
        auto image = decode_spx_webp(data.subspan(static_cast<std::size_t>(at + 4), static_cast<std::size_t>(length)), n, least_here, budget);
        if (!image) return std::unexpected(image.error());
        images.push_back(std::move(*image));
        at += 4 + length;
    }
    if (images.size() < least) return std::unexpected(too_short(n));
    return images;
}

// Channel `c` of the first `count` pixels of an RGBA buffer, from pixel `first` on.
Buffer channel(const Buffer& rgba, std::uint64_t first, std::uint64_t count, std::size_t c) {
    Buffer out(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) out[i] = rgba[static_cast<std::size_t>(4 * (first + i) + c)];
    return out;
}

float from_byte(std::uint8_t r) { return (static_cast<float>(r) - 128.0f) / 128.0f; }

void decode_spx_planes(const std::array<Bytes, 20>& p, std::uint64_t n, bool log_positions, Rotation rotation, std::vector<Splat>& out) {
    out.reserve(out.size() + static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        Splat s;
        for (std::size_t a = 0; a < 3; ++a) {
            const std::uint32_t raw = p[a][i] | p[a + 3][i] << 8 | p[a + 6][i] << 16;
            float v = static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) * 0.000244140625f;
            if (log_positions) {
                const float m = static_cast<float>(std::exp(static_cast<double>(std::abs(v))) - 1.0);
                v = v < 0 ? -m : (v > 0 ? m : 0.0f);
            }
            s.position[a] = v;
            s.scale[a] = exp_narrowed(static_cast<float>(p[9 + a][i]) * 0.0625f - 10.0f);
            s.colour[a] = static_cast<float>(p[12 + a][i]) / 255.0f;
        }
        s.opacity = static_cast<float>(p[15][i]) / 255.0f;
        std::array<float, 4> q{};
        if (rotation == Rotation::Four) {
            for (std::size_t k = 0; k < 4; ++k) q[k] = from_byte(p[16 + k][i]);
        } else if (rotation == Rotation::Three) {
            const float x = from_byte(p[16][i]), y = from_byte(p[17][i]), z = from_byte(p[18][i]);
            q = {std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z)), x, y, z};
        } else {
            const std::uint8_t r3 = p[19][i];
            const std::size_t largest = r3 >= 252 ? r3 - 252u : 0;
            float sum = 0;
            std::size_t next = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                if (k == largest) continue;
                q[k] = from_byte(p[16 + next++][i]) / 1.4142135f;
                sum += q[k] * q[k];
            }
            q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
        }
        s.rotation = normalised_or_identity(q, 1e-6f);
        out.push_back(s);
    }
}

struct Harmonics {
    std::size_t stride = 0;
    bool mismatch = false;
    Buffer main, third, palette;
    std::vector<std::uint16_t> indices;

    void add_main(std::size_t block_stride, Bytes bytes) {
        if (stride != 0 && stride != block_stride) {
            mismatch = true;
            return;
        }
        stride = block_stride;
        main.insert(main.end(), bytes.begin(), bytes.end());
    }
};

float coefficient(std::uint8_t b) { return (static_cast<float>(b) - 128.0f) * 0.0078125f; }

std::optional<ShHarmonics> build_harmonics(const Harmonics& h, unsigned declared, const std::vector<Splat>& splats) {
    const std::size_t n = splats.size();
    if (declared == 0 || n == 0) return std::nullopt;
    const std::size_t entries = h.palette.size() / kEntryBytes;
    const bool palette_mode = entries >= 1 && h.indices.size() == n;
    unsigned supplied = 0;
    if (palette_mode) supplied = std::ranges::all_of(h.indices, [&](std::uint16_t i) { return i < entries; }) ? 3 : 0;
    else if (h.stride == 0 || h.mismatch || h.main.size() != h.stride * n) supplied = 0;
    else if (h.stride == 9) supplied = 1;
    else supplied = h.third.size() == 21 * n ? 3 : 2;
    const unsigned degree = std::min(supplied, declared);
    if (degree == 0) {
        NUVRA_LOG_WARN(kTarget, "an .spx declares degree-{} harmonics its blocks do not supply for every primitive, dropping the bands", declared);
        return std::nullopt;
    }
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(degree);
    const std::size_t higher = (degree + 1) * (degree + 1) - 1;
    block.coefficients.reserve(n * block.stride());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            block.coefficients.push_back(static_cast<float>((static_cast<double>(splats[i].colour[c]) - 0.5) / 0.28209479177387814));
            for (std::size_t k = 0; k < higher; ++k) {
                std::uint8_t b;
                if (palette_mode) b = h.palette[h.indices[i] * kEntryBytes + 4 * k + c];
                else if (k <= 7) b = h.main[i * h.stride + 3 * k + c];
                else b = h.third[i * 21 + 3 * (k - 8) + c];
                block.coefficients.push_back(coefficient(b));
            }
        }
    return block;
}

std::expected<SplatCloud, SpxError> read(Bytes file) {
    if (file.size() < 128 || std::memcmp(file.data(), "spx", 3) != 0) return std::unexpected(error(SpxErrorKind::NotSpx, "not an .spx file"));
    const std::uint8_t version = file[3];
    if (version < 1 || version > 3) return std::unexpected(error(SpxErrorKind::UnsupportedVersion, fmt::format("unsupported .spx version {}", version)));
    const std::uint32_t declared = bytes::le32(file, 4);
    if (declared == 0 || declared > kMaxPrimitives)
        return std::unexpected(error(SpxErrorKind::TooMany,
                                     fmt::format(".spx declares {} primitives, which exceeds the {} this reader accepts", declared, kMaxPrimitives)));
    const unsigned degree = file[52] >= 1 && file[52] <= 3 ? file[52] : 0;

    SplatCloud cloud;
    Harmonics h;
    std::uint64_t at = 128;
    while (at + 4 <= file.size()) {
        const auto word = static_cast<std::int32_t>(bytes::le32(file, static_cast<std::size_t>(at)));
        const std::uint32_t magnitude = word < 0 ? 0u - static_cast<std::uint32_t>(word) : static_cast<std::uint32_t>(word);
        std::uint64_t length = version == 1 ? magnitude : magnitude & 0x0fff'ffffu;
        length = std::min<std::uint64_t>(length, file.size() - at - 4);
        Bytes payload = file.subspan(static_cast<std::size_t>(at + 4), static_cast<std::size_t>(length));
        at += 4 + length;
        detail::Decompressed inflated;
        if (word < 0) {
            static constexpr std::uint8_t kXz[6] = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00};
            const bool xz = payload.size() >= 6 && std::memcmp(payload.data(), kXz, 6) == 0;
            inflated = xz ? detail::unxz(payload, kBlockCeiling + 1) : detail::gunzip(payload, kBlockCeiling + 1);
            if (!inflated.ok()) return std::unexpected(error(SpxErrorKind::DecompressionFailed, fmt::format("decompress .spx block: {}", inflated.error)));
            if (inflated.bytes.size() > kBlockCeiling)
                return std::unexpected(error(SpxErrorKind::DecompressionFailed, "decompress .spx block: compressed block exceeds the size ceiling"));
            payload = inflated.bytes;
        }
        if (payload.size() < 8) continue;
        const std::uint64_t n = bytes::le32(payload, 0);
        const std::uint32_t format = bytes::le32(payload, 4);
        const Bytes data = payload.subspan(8);
        const bool harmonic_format = (format >= 1 && format <= 4) || format == 8 || format == 9;
        if (harmonic_format && degree == 0) continue;
        std::array<Bytes, 20> planes{};
        std::array<Buffer, 20> owned;
        switch (format) {
        case 1:
        case 2: {
            const std::size_t stride = format == 1 ? 9 : 24;
            if (data.size() < stride * n) return std::unexpected(too_short(n));
            h.add_main(stride, data.first(static_cast<std::size_t>(stride * n)));
            continue;
        }
        case 3:
            if (data.size() < 21 * n) return std::unexpected(too_short(n));
            h.third.insert(h.third.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(21 * n));
            continue;
        case 4: {
            PictureBudget budget;
            auto image = decode_spx_webp(data, n, 15 * n, budget);
            if (!image) return std::unexpected(image.error());
            Buffer low(static_cast<std::size_t>(24 * n));
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < 15; ++k)
                    for (std::size_t c = 0; c < 3; ++c) {
                        const std::uint8_t b = (*image)[4 * (15 * i + k) + c];
                        if (k <= 7) low[24 * i + 3 * k + c] = b;
                        else h.third.push_back(b);
                    }
            h.add_main(24, low);
            continue;
        }
        case 8: {
            const std::size_t entries = std::min<std::size_t>(data.size() / kEntryBytes, 65'536);
            h.palette.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(entries * kEntryBytes));
            continue;
        }
        case 9: {
            PictureBudget budget{0, kPaletteCeiling};
            auto image = decode_spx_webp(data, n, 0, budget);
            if (!image) return std::unexpected(image.error());
            image->resize(image->size() / kEntryBytes * kEntryBytes);
            h.palette = std::move(*image);
            continue;
        }
        case 19:
        case 20:
        case 22:
        case 23: {
            const std::uint64_t plane_count = format == 19 ? 19 : 20;
            if (data.size() < plane_count * n) return std::unexpected(too_short(n));
            for (std::size_t k = 0; k < plane_count; ++k) planes[k] = data.subspan(static_cast<std::size_t>(k * n), static_cast<std::size_t>(n));
            if (format == 20)
                for (std::size_t axis = 0; axis < 3; ++axis)
                    for (std::size_t byte = 0; byte < 3; ++byte) {
                        Buffer& plane = owned[axis + 3 * byte];
                        plane.resize(static_cast<std::size_t>(n));
                        for (std::size_t i = 0; i < n; ++i) plane[i] = data[static_cast<std::size_t>(axis * 3 * n + 3 * i + byte)];
                        planes[axis + 3 * byte] = plane;
                    }
            decode_spx_planes(planes, n, format == 22, format == 19 ? Rotation::Three : Rotation::Four, cloud.splats);
            if ((format == 22 || format == 23) && degree != 0 && data.size() >= 22 * n)
                for (std::size_t i = 0; i < n; ++i)
                    h.indices.push_back(static_cast<std::uint16_t>(data[static_cast<std::size_t>(20 * n + i)] | data[static_cast<std::size_t>(21 * n + i)] << 8));
            continue;
        }
        case 190: {
            const std::uint64_t least[4] = {3 * n, n, n, n};
            auto images = read_spx_webp_images(data, n, least, 4, 4);
            if (!images) return std::unexpected(images.error());
            const auto& im = *images;
            const std::pair<std::size_t, std::uint64_t> sources[19] = {
                {0, 0}, {0, 0}, {0, 0}, {0, n}, {0, n}, {0, n}, {0, 2 * n}, {0, 2 * n}, {0, 2 * n}, {1, 0},
                {1, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 0}, {3, 0}};
            const std::size_t channels[19] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2};
            for (std::size_t k = 0; k < 19; ++k) {
                owned[k] = channel(im[sources[k].first], sources[k].second, n, channels[k]);
                planes[k] = owned[k];
            }
            decode_spx_planes(planes, n, false, Rotation::Three, cloud.splats);
            continue;
        }
        case 220:
        case 230: {
            const std::uint64_t least[7] = {n, n, n, n, n, n, n};
            auto images = read_spx_webp_images(data, n, least, degree != 0 ? 7 : 6, 6);
            if (!images) return std::unexpected(images.error());
            const auto& im = *images;
            for (std::size_t k = 0; k < 20; ++k) {
                // Images 0 to 3 hold three planes each in R, G, B; images 4 and 5 four each.
                const std::size_t image = k < 12 ? k / 3 : 4 + (k - 12) / 4;
                const std::size_t c = k < 12 ? k % 3 : (k - 12) % 4;
                owned[k] = channel(im[image], 0, n, c);
                planes[k] = owned[k];
            }
            decode_spx_planes(planes, n, format == 220, Rotation::Largest, cloud.splats);
            if (im.size() == 7)
                for (std::size_t i = 0; i < n; ++i) h.indices.push_back(static_cast<std::uint16_t>(im[6][4 * i] | im[6][4 * i + 1] << 8));
            continue;
        }
        default:
            return std::unexpected(error(SpxErrorKind::UnknownFormat, fmt::format(".spx block format {} is not one this reader decodes", format)));
        }
    }
    cloud.harmonics = build_harmonics(h, degree, cloud.splats);
    return cloud;
}

}  // namespace

std::expected<SplatCloud, SpxError> read_spx(std::span<const std::uint8_t> file) {
    try {
        return read(file);
    } catch (const std::bad_alloc&) {
        return std::unexpected(error(SpxErrorKind::DecompressionFailed, "decompress .spx block: out of memory"));
    }
}

}  // namespace nuvra::video::splat::spx
