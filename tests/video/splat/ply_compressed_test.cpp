#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/log_capture.h"
#include "video/splat/ply/ply.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::ply {
namespace {

using test::put_f32;
using test::put_u32;
using test::StoredSplat;

struct Options {
    bool colour_ranges = true;
    unsigned sh_degree = 0;  // 0: no "sh" element
    std::int64_t chunk_rows_delta = 0;
};

std::uint32_t quantise(float v, float lo, float hi, std::uint32_t steps) {
    const float t = hi > lo ? (v - lo) / (hi - lo) : 0.0f;
    return static_cast<std::uint32_t>(std::lround(std::clamp(t, 0.0f, 1.0f) * static_cast<float>(steps)));
}

std::uint32_t pack_111011(const std::array<float, 3>& v, const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    return quantise(v[0], lo[0], hi[0], 2047) << 21 | quantise(v[1], lo[1], hi[1], 1023) << 11 | quantise(v[2], lo[2], hi[2], 2047);
}

std::uint32_t pack_rotation(std::array<float, 4> q) {
    std::size_t largest = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (std::abs(q[i]) > std::abs(q[largest])) largest = i;
    if (q[largest] < 0)
        for (float& c : q) c = -c;
    std::uint32_t word = static_cast<std::uint32_t>(largest) << 30;
    int shift = 20;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == largest) continue;
        word |= quantise(q[i] / 1.4142135f + 0.5f, 0.0f, 1.0f, 1023) << shift;
        shift -= 10;
    }
    return word;
}

// The compressed layout of the known cloud: per chunk of 256 the ranges, per vertex four words.
std::vector<std::uint8_t> compressed_ply(const std::vector<StoredSplat>& cloud, const Options& options) {
    const std::size_t n = cloud.size();
    const std::size_t chunks = static_cast<std::size_t>(static_cast<std::int64_t>((n + 255) / 256) + options.chunk_rows_delta);
    std::string header = "ply\nformat binary_little_endian 1.0\ncomment made by the test\n";
    header += "element chunk " + std::to_string(chunks) + "\n";
    std::vector<std::string> chunk_props{"min_x", "min_y", "min_z", "max_x", "max_y", "max_z",
                                         "min_scale_x", "min_scale_y", "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z"};
    if (options.colour_ranges)
        for (const char* p : {"min_r", "min_g", "min_b", "max_r", "max_g", "max_b"}) chunk_props.emplace_back(p);
    for (const auto& p : chunk_props) header += "property float " + p + "\n";
    header += "element vertex " + std::to_string(n) + "\n";
    for (const char* p : {"packed_position", "packed_rotation", "packed_scale", "packed_color"}) header += "property uint " + std::string(p) + "\n";
    const std::size_t k = options.sh_degree ? (options.sh_degree + 1) * (options.sh_degree + 1) - 1 : 0;
    if (k) {
        header += "element sh " + std::to_string(n) + "\n";
        for (std::size_t i = 0; i < 3 * k; ++i) header += "property uchar f_rest_" + std::to_string(i) + "\n";
    }
    header += "end_header\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());

    struct Range { std::array<float, 3> lo, hi; };
    auto range_of = [&](std::size_t c, auto get) {
        Range r{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        for (std::size_t i = c * 256; i < std::min(n, c * 256 + 256); ++i)
            for (int a = 0; a < 3; ++a) {
                r.lo[a] = std::min(r.lo[a], get(cloud[i])[a]);
                r.hi[a] = std::max(r.hi[a], get(cloud[i])[a]);
            }
        return r;
    };
    auto pos = [](const StoredSplat& s) { return s.position; };
    auto scl = [](const StoredSplat& s) { return s.log_scale; };
    auto col = [](const StoredSplat& s) {
        return std::array<float, 3>{0.5f + kShC0 * s.dc[0], 0.5f + kShC0 * s.dc[1], 0.5f + kShC0 * s.dc[2]};
    };
    std::vector<Range> pr, sr, cr;
    for (std::size_t c = 0; c < (n + 255) / 256; ++c) {
        pr.push_back(range_of(c, pos));
        sr.push_back(range_of(c, scl));
        cr.push_back(range_of(c, col));
    }
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t at = std::min(c, pr.size() - 1);
        for (const Range* r : {&pr[at], &sr[at]}) {
            for (float v : r->lo) put_f32(out, v);
            for (float v : r->hi) put_f32(out, v);
        }
        if (options.colour_ranges) {
            for (float v : cr[at].lo) put_f32(out, v);
            for (float v : cr[at].hi) put_f32(out, v);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = i / 256;
        put_u32(out, pack_111011(cloud[i].position, pr[c].lo, pr[c].hi));
        put_u32(out, pack_rotation(cloud[i].rotation));
        put_u32(out, pack_111011(cloud[i].log_scale, sr[c].lo, sr[c].hi));
        const auto rgb = col(cloud[i]);
        std::uint32_t colour = 0;
        for (int a = 0; a < 3; ++a) {
            const std::uint32_t b = options.colour_ranges ? quantise(rgb[a], cr[c].lo[a], cr[c].hi[a], 255)
                                                          : quantise(rgb[a], 0.0f, 1.0f, 255);
            colour |= b << (24 - 8 * a);
        }
        colour |= quantise(test::decoded(cloud[i]).opacity, 0.0f, 1.0f, 255);
        put_u32(out, colour);
    }
    for (std::size_t i = 0; i < n && k; ++i)
        for (int c = 0; c < 3; ++c)
            for (std::size_t j = 0; j < k; ++j)
                out.push_back(static_cast<std::uint8_t>(quantise(cloud[i].rest[c * 15 + j], -4.0f, 4.0f, 255)));
    return out;
}

TEST(CompressedPly, DecodesWithinItsQuantisationStep) {
    const auto stored = test::known_cloud(600);
    auto cloud = read_ply_splats(compressed_ply(stored, {.sh_degree = 2}));
    ASSERT_TRUE(cloud) << cloud.error().text();
    ASSERT_EQ(cloud->splats.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Splat& got = cloud->splats[i];
        const Splat want = test::decoded(stored[i]);
        // Half a step of an 11-bit position over at most 10 units, of a 10-bit rotation component
        // (two steps once the largest component is rebuilt), of an 8-bit colour and opacity.
        for (int a = 0; a < 3; ++a) {
            ASSERT_NEAR(got.position[a], want.position[a], 10.0f / 1023.0f) << i;
            ASSERT_NEAR(std::log(got.scale[a]), std::log(want.scale[a]), 4.0f / 1023.0f) << i;
            ASSERT_NEAR(got.colour[a], want.colour[a], 1.0f / 255.0f) << i;
        }
        ASSERT_NEAR(got.opacity, want.opacity, 0.5f / 255.0f) << i;
        float dot = 0;
        for (int a = 0; a < 4; ++a) dot += got.rotation[a] * want.rotation[a];
        ASSERT_GT(std::abs(dot), 0.999f) << i;
    }
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 2);
    const auto expected = test::expected_harmonics(stored, 2);
    ASSERT_EQ(cloud->harmonics->coefficients.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Degree-0 terms come from the colour byte, the rest from one byte over -4 .. 4.
        const float step = i % 9 == 0 ? 1.0f / 255.0f / kShC0 : 4.01f / 255.0f;
        ASSERT_NEAR(cloud->harmonics->coefficients[i], expected[i], step) << i;
    }
}

TEST(CompressedPly, ChecksItsChunksAndShElement) {
    const auto stored = test::known_cloud(257);
    EXPECT_EQ(read_ply_splats(compressed_ply(stored, {.chunk_rows_delta = -1})).error().text(),
              "compressed PLY declares 1 chunks for 257 vertices, expected 2");
    EXPECT_TRUE(read_ply_splats(compressed_ply(test::known_cloud(256), {})));
    auto missing_chunk = compressed_ply(stored, {});
    const std::string_view text(reinterpret_cast<const char*>(missing_chunk.data()), missing_chunk.size());
    const auto at = text.find("element chunk");
    missing_chunk[at + 8] = 'x';  // "element chxnk"
    EXPECT_EQ(read_ply_splats(missing_chunk).error().text(),
              "PLY vertex element is missing the chunk element property");
    auto file = compressed_ply(stored, {});
    file.resize(file.size() - 3);
    EXPECT_EQ(read_ply_splats(file).error().text(), "PLY body ended after 256 of 257 vertices");

    const auto plain = read_ply_splats(compressed_ply(stored, {.colour_ranges = false}));
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->splats[0].colour[0], test::decoded(stored[0]).colour[0], 1.0f / 255.0f);
    // An "sh" element of 16 byte properties names no degree: the scene opens with colour only.
    const nuvra::test::LogCapture log;
    auto odd = compressed_ply(stored, {.sh_degree = 1});
    std::string odd_text(odd.begin(), odd.end());
    const auto end = odd_text.find("end_header");
    odd_text.insert(end, "property uchar extra_0\nproperty uchar extra_1\nproperty uchar extra_2\nproperty uchar extra_3\n"
                         "property uchar extra_4\nproperty uchar extra_5\nproperty uchar extra_6\n");
    odd_text.append(257 * 7, '\0');
    const auto dropped = read_ply_splats(std::vector<std::uint8_t>(odd_text.begin(), odd_text.end()));
    ASSERT_TRUE(dropped) << dropped.error().text();
    EXPECT_FALSE(dropped->harmonics);
    EXPECT_TRUE(log.has("compressed PLY sh element has 16 properties, no degree matches"));
}

}  // namespace
}  // namespace nuvra::video::splat::ply
