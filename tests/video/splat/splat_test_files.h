// A known cloud for the splat reader tests, in the form the files store it (log scales, logit
// opacities, degree-0 coefficients), its expected decoded form, and writers of the simple formats
// made by the tests themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "support/run_tool.h"
#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::test {

struct StoredSplat {
    std::array<float, 3> position{};
    std::array<float, 3> log_scale{};
    std::array<float, 4> rotation{};  // unit length, w first
    std::array<float, 3> dc{};
    float logit_opacity = 0;
    std::array<float, 45> rest{};     // channel-major: rest[c * 15 + j]
};

// Deterministic values in useful ranges (xorshift).
inline std::vector<StoredSplat> known_cloud(std::size_t count, std::uint32_t seed = 7) {
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x % 20001) / 10000.0f - 1.0f;  // -1 .. 1
    };
    std::vector<StoredSplat> cloud(count);
    for (StoredSplat& s : cloud) {
        for (float& p : s.position) p = next() * 5.0f;
        for (float& l : s.log_scale) l = next() * 2.0f - 3.0f;
        float length = 0;
        for (float& r : s.rotation) {
            r = next();
            length += r * r;
        }
        length = std::sqrt(length);
        if (length < 0.1f) s.rotation = {1, 0, 0, 0};
        else for (float& r : s.rotation) r /= length;
        for (float& d : s.dc) d = next() * 1.5f;
        s.logit_opacity = next() * 4.0f;
        for (float& r : s.rest) r = next() * 0.5f;
    }
    return cloud;
}

inline Splat decoded(const StoredSplat& s) {
    Splat out;
    out.rotation = s.rotation;
    out.position = s.position;
    for (int i = 0; i < 3; ++i) {
        out.scale[i] = std::exp(s.log_scale[i]);
        out.colour[i] = colour_from_dc(s.dc[i]);
    }
    out.opacity = 1.0f / (1.0f + std::exp(-s.logit_opacity));
    return out;
}

inline std::vector<float> expected_harmonics(const std::vector<StoredSplat>& cloud, unsigned degree) {
    const std::size_t k = (degree + 1) * (degree + 1) - 1;
    std::vector<float> out;
    for (const StoredSplat& s : cloud)
        for (int c = 0; c < 3; ++c) {
            out.push_back(s.dc[c]);
            for (std::size_t j = 0; j < k; ++j) out.push_back(s.rest[c * 15 + j]);
        }
    return out;
}

// Compares every field within `tolerance` (rotations up to sign).
inline void expect_splats_near(const std::vector<Splat>& actual, const std::vector<Splat>& expected, float tolerance,
                               float position_tolerance = -1) {
    if (position_tolerance < 0) position_tolerance = tolerance;
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const Splat& a = actual[i];
        const Splat& e = expected[i];
        const float sign = a.rotation[0] * e.rotation[0] + a.rotation[1] * e.rotation[1] + a.rotation[2] * e.rotation[2] +
                                   a.rotation[3] * e.rotation[3] < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(a.rotation[k], sign * e.rotation[k], tolerance) << "splat " << i << " rot " << k;
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(a.position[k], e.position[k], position_tolerance) << "splat " << i << " position " << k;
            ASSERT_NEAR(a.scale[k], e.scale[k], tolerance * std::max(1.0f, e.scale[k])) << "splat " << i << " scale " << k;
            ASSERT_NEAR(a.colour[k], e.colour[k], tolerance) << "splat " << i << " colour " << k;
        }
        ASSERT_NEAR(a.opacity, e.opacity, tolerance) << "splat " << i;
    }
}

inline void put_f32(std::vector<std::uint8_t>& out, float v, bool big_endian = false) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    if (big_endian) bits = __builtin_bswap32(bits);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&bits);
    out.insert(out.end(), b, b + 4);
}
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_text(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

enum class PlyKind { BinaryLittle, BinaryBig, Ascii };

// A plain trained-Gaussian PLY of the cloud at harmonic degree 0 to 3.
inline std::vector<std::uint8_t> plain_ply(const std::vector<StoredSplat>& cloud, unsigned degree, PlyKind kind,
                                           std::string_view extra_header = {}) {
    const std::size_t k = (degree + 1) * (degree + 1) - 1;
    std::string header = "ply\nformat ";
    header += kind == PlyKind::Ascii ? "ascii 1.0\n" : kind == PlyKind::BinaryBig ? "binary_big_endian 1.0\n" : "binary_little_endian 1.0\n";
    header += extra_header;
    header += "element vertex " + std::to_string(cloud.size()) + "\n";
    std::vector<std::string> names{"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
    for (std::size_t i = 0; i < 3 * k; ++i) names.push_back("f_rest_" + std::to_string(i));
    for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"}) names.push_back(n);
    for (const std::string& n : names) header += "property float " + n + "\n";
    header += "end_header\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (const StoredSplat& s : cloud) {
        std::vector<float> row{s.position[0], s.position[1], s.position[2], 0, 0, 0, s.dc[0], s.dc[1], s.dc[2]};
        for (int c = 0; c < 3; ++c)
            for (std::size_t j = 0; j < k; ++j) row.push_back(s.rest[c * 15 + j]);
        row.push_back(s.logit_opacity);
        for (float l : s.log_scale) row.push_back(l);
        for (float r : s.rotation) row.push_back(r);
        if (kind == PlyKind::Ascii) {
            std::string line;
            for (float v : row) {
                char text[32];
                std::snprintf(text, sizeof text, "%.9g ", v);
                line += text;
            }
            line.back() = '\n';
            put_text(out, line);
        } else {
            for (float v : row) put_f32(out, v, kind == PlyKind::BinaryBig);
        }
    }
    return out;
}


// The bytes deflated with zlib's window bits: 16 + 15 a gzip member, -15 a raw stream.
inline std::vector<std::uint8_t> deflate_bytes(const std::vector<std::uint8_t>& in, int window_bits) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
// The bytes as one gzip member.
inline std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& in) { return deflate_bytes(in, 16 + 15); }
// The bytes as one Zstandard frame.
inline std::vector<std::uint8_t> zstd_bytes(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(in.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

// The quaternion (w, x, y, z) turned so that its largest component is positive, and that
// component's index.
inline std::size_t largest_positive(std::array<float, 4>& q) {
    std::size_t largest = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (std::abs(q[i]) > std::abs(q[largest])) largest = i;
    if (q[largest] < 0)
        for (float& c : q) c = -c;
    return largest;
}

// True when the two rotations are the same up to sign, within `tolerance` of their dot product.
inline bool same_rotation(const std::array<float, 4>& a, const std::array<float, 4>& b, float tolerance) {
    return std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]) >= 1.0f - tolerance;
}


// An RGBA picture (rows of `width` pixels) as a lossless WebP file made by cwebp in `folder`;
// -exact keeps the colour of transparent pixels, which the splat planes use as data.
inline std::vector<std::uint8_t> webp_of(const std::filesystem::path& folder, const std::string& name, std::uint32_t width,
                                         const std::vector<std::uint8_t>& rgba) {
    const std::uint32_t height = static_cast<std::uint32_t>(rgba.size() / 4 / width);
    const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<std::uint8_t> pam(header.begin(), header.end());
    pam.insert(pam.end(), rgba.begin(), rgba.end());
    nuvra::test::write_bytes(folder / (name + ".pam"), pam);
    EXPECT_TRUE(nuvra::test::run_tool({"cwebp", "-quiet", "-lossless", "-exact", name + ".pam", "-o", name}, folder)) << name;
    std::filesystem::remove(folder / (name + ".pam"));
    return nuvra::test::read_bytes(folder / name);
}

}  // namespace nuvra::video::splat::test
