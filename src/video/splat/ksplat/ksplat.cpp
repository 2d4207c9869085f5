#include "core/float16.h"
#include "video/splat/ksplat/ksplat.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "video/splat/chunks/chunks.h"

namespace nuvra::video::splat::ksplat {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kHeaderBytes = 4096;
constexpr std::uint64_t kSectionHeaderBytes = 1024;

struct Level {
    std::uint32_t colour_at;
    std::uint32_t bytes_per_coefficient;
    float default_range;
};
constexpr Level kLevels[3] = {{40, 4, 1.0f}, {20, 2, 32767.0f}, {20, 1, 32767.0f}};

std::uint32_t coefficient_count(std::uint32_t degree) {
    switch (degree) {
        case 1: return 9;
        case 2: return 24;
        case 3: return 45;
        default: return 0;
    }
}

float f32_at(Bytes b, std::uint64_t at) { return std::bit_cast<float>(bytes::le32(b, static_cast<std::size_t>(at))); }
// A float that may lie outside the file reads as 0.
float f32_or_zero(Bytes b, std::uint64_t at) { return at <= b.size() && b.size() - at >= 4 ? f32_at(b, at) : 0.0f; }
float f16_at(Bytes b, std::uint64_t at) { return half_to_float(bytes::le16(b, static_cast<std::size_t>(at))); }

struct Section {
    std::uint32_t count, room, bucket_size, bucket_count;
    float block_size;
    std::uint16_t bucket_record_bytes;
    std::uint32_t range, full_buckets, partial_buckets;
    std::uint16_t degree;
};

Section section_at(Bytes b, std::uint64_t at) {
    const std::size_t a = static_cast<std::size_t>(at);
    return Section{bytes::le32(b, a),      bytes::le32(b, a + 4),  bytes::le32(b, a + 8),  bytes::le32(b, a + 12),
                   f32_at(b, at + 16),     bytes::le16(b, a + 20), bytes::le32(b, a + 24), bytes::le32(b, a + 32),
                   bytes::le32(b, a + 36), bytes::le16(b, a + 40)};
}

// Finds the bucket of each splat in order; partially filled buckets follow the full ones and
// carry their own lengths.
class BucketWalk {
public:
    BucketWalk(Bytes file, const Section& s, std::uint64_t lengths_at)
        : file_(file), section_(s), lengths_at_(lengths_at), current_(s.full_buckets),
          first_(std::uint64_t{s.full_buckets} * std::max<std::uint32_t>(s.bucket_size, 1)) {}

    std::uint64_t bucket_of(std::uint64_t j) {
        const std::uint64_t size = std::max<std::uint32_t>(section_.bucket_size, 1);
        if (j < std::uint64_t{section_.full_buckets} * size) return j / size;
        const std::uint64_t length = partial_length(current_);
        if (j >= first_ + length && length != 0) {
            first_ += length;
            ++current_;
        }
        return current_;
    }

private:
    std::uint64_t partial_length(std::uint64_t bucket) const {
        const std::uint64_t k = bucket - section_.full_buckets;
        if (k >= section_.partial_buckets) return 0;
        const std::uint64_t at = lengths_at_ + 4 * k;
        return at <= file_.size() && file_.size() - at >= 4 ? bytes::le32(file_, static_cast<std::size_t>(at)) : 0;
    }

    Bytes file_;
    const Section& section_;
    std::uint64_t lengths_at_;
    std::uint64_t current_;
    std::uint64_t first_;
};

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

std::expected<SplatCloud, KsplatError> read_ksplat(std::span<const std::uint8_t> file) {
    auto fail = [](KsplatErrorKind kind, std::string text) { return std::unexpected(KsplatError{kind, std::move(text)}); };
    const auto too_many = [&](std::uint64_t count, std::uint64_t limit) {
        return fail(KsplatErrorKind::TooMany,
                    fmt::format(".ksplat declares {} primitives, which exceeds the {} this reader accepts", count, limit));
    };
    if (file.size() < kHeaderBytes) return fail(KsplatErrorKind::TooSmall, "file is too small to be a .ksplat");
    if (file[0] != 0 || file[1] == 0)
        return fail(KsplatErrorKind::UnsupportedVersion, fmt::format("unsupported .ksplat version {}.{}", file[0], file[1]));
    const std::uint32_t sections = bytes::le32(file, 4);
    const std::uint32_t declared = bytes::le32(file, 16);
    const std::uint16_t level = bytes::le16(file, 20);
    if (declared == 0 || declared > kMaxPrimitives) return too_many(declared, kMaxPrimitives);
    if (sections > kMaxSections) return too_many(sections, kMaxSections);
    if (level > 2) return fail(KsplatErrorKind::UnsupportedCompression, fmt::format("unsupported .ksplat compression mode {}", level));
    if (file.size() < kHeaderBytes + kSectionHeaderBytes * sections)
        return fail(KsplatErrorKind::TooSmall, "file is too small to be a .ksplat");

    const Level& lv = kLevels[level];
    SplatCloud cloud;
    cloud.splats.reserve(declared);
    std::uint64_t data_at = kHeaderBytes + kSectionHeaderBytes * sections;
    std::uint64_t produced = 0;
    for (std::uint32_t g = 0; g < sections; ++g) {
        const Section s = section_at(file, kHeaderBytes + kSectionHeaderBytes * g);
        if (s.count > s.room)
            return fail(KsplatErrorKind::SectionOverfull,
                        fmt::format(".ksplat section {} declares {} primitives in room for {}", g, s.count, s.room));
        const std::uint64_t stride = lv.colour_at + 4 + std::uint64_t{lv.bytes_per_coefficient} * coefficient_count(s.degree);
        const float range = s.range == 0 ? lv.default_range : static_cast<float>(s.range);
        // Every term is below 2^48, so the sums cannot overflow 64 bits.
        const std::uint64_t buckets_at = data_at + 4 * std::uint64_t{s.partial_buckets};
        const std::uint64_t records_at = buckets_at + std::uint64_t{s.bucket_count} * s.bucket_record_bytes;
        const std::uint64_t end = records_at + std::uint64_t{s.room} * stride;
        if (end > file.size())
            return fail(KsplatErrorKind::SectionPastEnd, fmt::format(".ksplat section {} runs past the end of the file", g));
        BucketWalk walk(file, s, data_at);
        const float step = s.block_size * 0.5f / range;
        for (std::uint64_t j = 0; j < s.count; ++j) {
            const std::uint64_t at = records_at + j * stride;
            Splat splat;
            std::array<float, 4> q;
            if (level == 0) {
                for (std::size_t k = 0; k < 3; ++k) {
                    splat.position[k] = f32_at(file, at + 4 * k);
                    splat.scale[k] = f32_at(file, at + 12 + 4 * k);
                }
                for (std::size_t k = 0; k < 4; ++k) q[k] = f32_at(file, at + 24 + 4 * k);
            } else {
                const std::uint64_t bucket = walk.bucket_of(j);
                for (std::size_t k = 0; k < 3; ++k) {
                    const float centre = f32_or_zero(file, buckets_at + 12 * bucket + 4 * k);
                    const float stored = static_cast<float>(bytes::le16(file, static_cast<std::size_t>(at + 2 * k)));
                    splat.position[k] = (stored - range) * step + centre;
                    splat.scale[k] = f16_at(file, at + 6 + 2 * k);
                }
                for (std::size_t k = 0; k < 4; ++k) q[k] = f16_at(file, at + 12 + 2 * k);
            }
            splat.rotation = normalised_or_identity(q, 1e-6f);
            for (std::size_t k = 0; k < 3; ++k) {
                splat.position[k] = finite_or_zero(splat.position[k]);
                splat.scale[k] = std::isfinite(splat.scale[k]) ? std::max(splat.scale[k], 0.0f) : 0.0f;
                splat.colour[k] = static_cast<float>(file[static_cast<std::size_t>(at + lv.colour_at + k)]) / 255.0f;
            }
            splat.opacity = static_cast<float>(file[static_cast<std::size_t>(at + lv.colour_at + 3)]) / 255.0f;
            cloud.splats.push_back(splat);
        }
        produced += s.count;
        data_at = end;
    }
    if (produced != declared)
        return fail(KsplatErrorKind::CountMismatch,
                    fmt::format(".ksplat produced {} primitives where the header declared {}", produced, declared));
    return cloud;
}

}  // namespace nuvra::video::splat::ksplat
