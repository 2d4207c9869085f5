#include "video/splat/spz/spz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "logging/logging.h"
#include "video/splat/internal/decompress.h"

namespace nuvra::video::splat::spz {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::spz";
constexpr std::uint8_t kMagic[4] = {'N', 'G', 'S', 'P'};

using Bytes = std::span<const std::uint8_t>;

SpzError not_spz() { return {SpzErrorKind::NotSpz, "not an .spz file"}; }
SpzError short_block(std::string_view name, std::uint64_t available, std::uint64_t needed) {
    return {SpzErrorKind::ShortBlock, fmt::format(".spz {} block is short: {} of {} bytes", name, available, needed)};
}
SpzError decompression(std::string_view stage, std::string_view reason) {
    return {SpzErrorKind::DecompressionFailed, fmt::format("decompress {}: {}", stage, reason)};
}
SpzError decompression(const detail::Decompressed& d, bool zstd) {
    return decompression(zstd ? (d.is_setup_failure ? "zstd init" : "zstd") : "gzip", d.error);
}

struct Header {
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    std::uint8_t degree = 0;
    std::uint8_t fraction_bits = 0;
    std::uint8_t flags = 0;
};

std::optional<SpzError> check_version_and_count(const Header& h, std::uint32_t lowest, std::uint32_t highest) {
    if (h.version < lowest || h.version > highest)
        return SpzError{SpzErrorKind::UnsupportedVersion, fmt::format("unsupported .spz version {}", h.version)};
    if (h.count > kMaxPrimitives)
        return SpzError{SpzErrorKind::TooManyPoints, fmt::format(".spz declares {} points, which exceeds the {} this reader accepts",
                                                                h.count, kMaxPrimitives)};
    return std::nullopt;
}

Header read_header(Bytes b) {
    return Header{bytes::le32(b, 4), bytes::le32(b, 8), b[12], b[13], b[14]};
}

// Bytes each section takes for n points (in 64 bits: n is at most 64,000,000 and d at most 255).
std::array<std::uint64_t, 6> section_sizes(const Header& h) {
    const std::uint64_t n = h.count;
    const std::uint64_t d1 = std::uint64_t{h.degree} + 1;
    return {9 * n, n, 3 * n, 3 * n, (h.version >= 3 ? 4 : 3) * n, n * (d1 * d1 * 3 - 3)};
}

float dc_from_byte(std::uint8_t c) { return (static_cast<float>(c) / 255.0f - 0.5f) / 0.15f; }

std::int32_t signed24(Bytes b, std::size_t at) {
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes::load_le(b, at, 3));
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

std::expected<SplatCloud, SpzError> decode(const Header& h, const SpzSections& table) {
    const auto sizes = section_sizes(h);
    for (std::size_t s = 0; s < 5; ++s)
        if (table.sections[s].size() < sizes[s]) return std::unexpected(short_block(kSectionNames[s], table.sections[s].size(), sizes[s]));

    const std::size_t n = h.count;
    const Bytes positions = spz_section(table, SpzSectionId::Positions);
    const Bytes alphas = spz_section(table, SpzSectionId::Alphas);
    const Bytes colors = spz_section(table, SpzSectionId::Colors);
    const Bytes scales = spz_section(table, SpzSectionId::Scales);
    const Bytes rotations = spz_section(table, SpzSectionId::Rotations);
    const float step = std::ldexp(1.0f, -static_cast<int>(std::min<std::uint8_t>(h.fraction_bits, 31)));

    SplatCloud cloud;
    cloud.splats.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Splat& s = cloud.splats[i];
        for (std::size_t k = 0; k < 3; ++k) {
            s.position[k] = static_cast<float>(signed24(positions, 9 * i + 3 * k)) * step;
            s.scale[k] = std::exp(static_cast<float>(scales[3 * i + k]) / 16.0f - 10.0f);
            s.colour[k] = colour_from_dc(dc_from_byte(colors[3 * i + k]));
        }
        s.opacity = static_cast<float>(alphas[i]) / 255.0f;
        std::array<float, 4> q;
        if (h.version >= 3) {
            q = unpack_smallest_three(bytes::le32(rotations, 4 * i));
        } else {
            const float x = static_cast<float>(rotations[3 * i]) / 127.5f - 1.0f;
            const float y = static_cast<float>(rotations[3 * i + 1]) / 127.5f - 1.0f;
            const float z = static_cast<float>(rotations[3 * i + 2]) / 127.5f - 1.0f;
            q = {std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z)), x, y, z};
        }
        s.rotation = normalised_or_identity(q, 1e-6f);
    }

    const Bytes harmonics = spz_section(table, SpzSectionId::Harmonics);
    if (h.degree == 0 || harmonics.empty()) return cloud;
    if (harmonics.size() < sizes[5]) {
        NUVRA_LOG_WARN(kTarget, "SPZ harmonics block is short for {} points, ignoring it", n);
        return cloud;
    }
    const unsigned kept = std::min<unsigned>(h.degree, 3);
    const std::size_t stored_per_point = static_cast<std::size_t>(sizes[5] / std::max<std::size_t>(n, 1));
    const std::size_t kept_coefficients = (kept + 1) * (kept + 1) - 1;
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(kept);
    block.coefficients.resize(n * block.stride());
    float* out = block.coefficients.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Bytes point = harmonics.subspan(i * stored_per_point, stored_per_point);
        for (std::size_t c = 0; c < 3; ++c) {
            *out++ = dc_from_byte(colors[3 * i + c]);
            for (std::size_t j = 0; j < kept_coefficients; ++j)
                *out++ = (static_cast<float>(point[3 * j + c]) - 128.0f) * 0.0078125f;
        }
    }
    cloud.harmonics = std::move(block);
    return cloud;
}

std::expected<SplatCloud, SpzError> finish(const Header& h, const SpzSections& table) {
    auto cloud = decode(h, table);
    if (cloud && (h.flags & 1)) cloud->screen_filter = ScreenFilter::AntialiasedReference;
    return cloud;
}

std::expected<SplatCloud, SpzError> read_gzip_form(Bytes file) {
    const detail::Decompressed payload = detail::gunzip(file, kPayloadCeiling);
    if (!payload.ok()) return std::unexpected(decompression(payload, false));
    const Bytes p = payload.bytes;
    if (p.size() < 16) return std::unexpected(short_block("header", p.size(), 16));
    if (std::memcmp(p.data(), kMagic, 4) != 0) return std::unexpected(not_spz());
    const Header h = read_header(p);
    if (auto e = check_version_and_count(h, 1, 3)) return std::unexpected(*e);
    SpzSections table;
    std::uint64_t at = 16;
    const auto sizes = section_sizes(h);
    for (std::size_t s = 0; s < 6; ++s) {
        const std::uint64_t left = at <= p.size() ? p.size() - at : 0;
        if (sizes[s] > left) return std::unexpected(short_block(kSectionNames[s], left, sizes[s]));
        table.sections[s] = p.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(sizes[s]));
        at += sizes[s];
    }
    return finish(h, table);
}

std::expected<SplatCloud, SpzError> read_stream_form(Bytes file) {
    if (file.size() < 32) return std::unexpected(short_block("header", file.size(), 32));
    const Header h = read_header(file);
    if (auto e = check_version_and_count(h, 4, 4)) return std::unexpected(*e);
    const std::uint64_t streams = file[15];
    const std::uint64_t toc = bytes::le32(file, 16);
    const std::uint64_t length = file.size();
    if (toc + 16 * streams > length)
        return std::unexpected(short_block("toc", toc <= length ? length - toc : 0, 16 * streams));

    std::vector<std::vector<std::uint8_t>> buffers(streams);
    std::uint64_t declared = 0;
    std::uint64_t at = toc + 16 * streams;
    for (std::size_t i = 0; i < streams; ++i) {
        const std::uint64_t compressed = bytes::le64(file, toc + 16 * i);
        const std::uint64_t decompressed = bytes::le64(file, toc + 16 * i + 8);
        declared = decompressed > std::numeric_limits<std::uint64_t>::max() - declared ? std::numeric_limits<std::uint64_t>::max()
                                                                                        : declared + decompressed;
        if (declared > kPayloadCeiling)
            return std::unexpected(SpzError{SpzErrorKind::PayloadAboveCeiling,
                                            fmt::format(".spz declares a {}-byte payload, above the {}-byte ceiling", declared, kPayloadCeiling)});
        const std::uint64_t left = at <= length ? length - at : 0;
        if (compressed > left) return std::unexpected(short_block("stream", left, compressed));
        if (compressed > 0) {
            detail::Decompressed d = detail::unzstd(file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(compressed)),
                                                    kPayloadCeiling);
            if (!d.ok()) return std::unexpected(decompression(d, true));
            buffers[i] = std::move(d.bytes);
        }
        at += compressed;
    }
    SpzSections table;
    for (std::size_t s = 0; s < 6 && s < buffers.size(); ++s) table.sections[s] = buffers[s];
    return finish(h, table);
}

}  // namespace

std::array<float, 4> unpack_smallest_three(std::uint32_t word) {
    const unsigned largest = word >> 30;
    std::array<float, 4> xyzw{};
    float sum = 0;
    for (int i = 3; i >= 0; --i) {
        if (static_cast<unsigned>(i) == largest) continue;
        const std::uint32_t bits = word & 0x3ff;
        float v = static_cast<float>(bits & 0x1ff) * 0.70710677f / 511.0f;
        if (bits & 0x200) v = -v;
        xyzw[static_cast<std::size_t>(i)] = v;
        sum += v * v;
        word >>= 10;
    }
    xyzw[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    return {xyzw[3], xyzw[0], xyzw[1], xyzw[2]};
}

std::expected<SplatCloud, SpzError> read_spz(std::span<const std::uint8_t> file) {
    try {
        if (file.size() >= 2 && file[0] == 0x1f && file[1] == 0x8b) return read_gzip_form(file);
        if (file.size() >= 4 && std::memcmp(file.data(), kMagic, 4) == 0) return read_stream_form(file);
        return std::unexpected(not_spz());
    } catch (const std::bad_alloc&) {
        return std::unexpected(SpzError{SpzErrorKind::DecompressionFailed, "decompress gzip: out of memory"});
    }
}

}  // namespace nuvra::video::splat::spz
