#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/log_capture.h"
#include "video/splat/spz/spz.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::spz {
namespace {

using test::put_u32;
using test::put_u64;
using test::StoredSplat;

constexpr unsigned kFractionBits = 12;

std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The payload of the cloud: a 16-byte header and the six sections.
std::vector<std::uint8_t> spz_payload(const std::vector<StoredSplat>& cloud, std::uint32_t version, unsigned degree,
                                      std::uint8_t flags = 0) {
    std::vector<std::uint8_t> out{'N', 'G', 'S', 'P'};
    put_u32(out, version);
    put_u32(out, static_cast<std::uint32_t>(cloud.size()));
    out.insert(out.end(), {static_cast<std::uint8_t>(degree), kFractionBits, flags, 0});
    for (const StoredSplat& s : cloud)
        for (float p : s.position) {
            const auto q = static_cast<std::int32_t>(std::lround(p * (1 << kFractionBits)));
            for (int b = 0; b < 3; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(q) >> (8 * b)));
        }
    for (const StoredSplat& s : cloud) out.push_back(byte_of(255.0f / (1.0f + std::exp(-s.logit_opacity))));
    for (const StoredSplat& s : cloud)
        for (float dc : s.dc) out.push_back(byte_of((dc * 0.15f + 0.5f) * 255.0f));
    for (const StoredSplat& s : cloud)
        for (float l : s.log_scale) out.push_back(byte_of((l + 10.0f) * 16.0f));
    for (const StoredSplat& s : cloud) {
        std::array<float, 4> q = s.rotation;
        if (version < 3) {
            if (q[0] < 0)
                for (float& c : q) c = -c;
            for (int i = 1; i < 4; ++i) out.push_back(byte_of((q[i] + 1.0f) * 127.5f));
            continue;
        }
        // Smallest three in the order x, y, z, w; the component of the highest index in the low bits.
        std::array<float, 4> xyzw{q[1], q[2], q[3], q[0]};
        std::array<float, 4> wxyz = q;
        const std::size_t largest_wxyz = test::largest_positive(wxyz);
        xyzw = {wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
        const std::size_t largest = largest_wxyz == 0 ? 3 : largest_wxyz - 1;
        std::uint32_t packed = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (i == largest) continue;
            const auto magnitude = static_cast<std::uint32_t>(std::lround(std::abs(xyzw[i]) / 0.70710677f * 511.0f));
            packed = packed << 10 | std::min(magnitude, 511u) | (xyzw[i] < 0 ? 0x200u : 0u);
        }
        put_u32(out, static_cast<std::uint32_t>(largest) << 30 | packed);
    }
    const std::size_t k = (degree + 1) * (degree + 1) - 1;
    for (const StoredSplat& s : cloud)
        for (std::size_t j = 0; j < k; ++j)
            for (int c = 0; c < 3; ++c) out.push_back(byte_of(j < 15 ? s.rest[c * 15 + j] * 128.0f + 128.0f : 128.0f));
    return out;
}

// The stream form: the same header with a table of zstd streams, one per section.
std::vector<std::uint8_t> spz_streams(const std::vector<std::uint8_t>& payload, std::size_t n, std::size_t stream_count = 6) {
    const std::uint8_t degree = payload[12];
    const std::size_t d1 = degree + 1u;
    const std::size_t sizes[6] = {9 * n, n, 3 * n, 3 * n, 4 * n, n * (d1 * d1 * 3 - 3)};
    std::vector<std::uint8_t> out(payload.begin(), payload.begin() + 16);
    out[4] = 4;
    out[15] = static_cast<std::uint8_t>(stream_count);
    put_u32(out, 32);
    out.resize(32, 0);
    std::vector<std::vector<std::uint8_t>> streams;
    std::size_t at = 16;
    for (std::size_t s = 0; s < stream_count; ++s) {
        const std::size_t end = std::min(at + sizes[s], payload.size());
        std::vector<std::uint8_t> section(payload.begin() + at, payload.begin() + end);
        at = end;
        streams.push_back(section.empty() ? section : test::zstd_bytes(section));
        put_u64(out, streams.back().size());
        put_u64(out, section.size());
    }
    for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
    return out;
}

std::string message(std::span<const std::uint8_t> file) {
    const auto read = read_spz(file);
    return read ? std::string("read") : read.error().text();
}

TEST(SpzReader, TheGzipAndStreamFormsDecodeTheCloudAlike) {
    const auto stored = test::known_cloud(300);
    std::vector<Splat> expected;
    for (const StoredSplat& s : stored) expected.push_back(test::decoded(s));

    const auto v2 = read_spz(test::gzip_bytes(spz_payload(stored, 2, 3)));
    const auto v3 = read_spz(test::gzip_bytes(spz_payload(stored, 3, 3)));
    const auto payload4 = spz_payload(stored, 4, 3);
    const auto v4 = read_spz(spz_streams(payload4, stored.size()));
    ASSERT_TRUE(v2) << v2.error().text();
    ASSERT_TRUE(v3) << v3.error().text();
    ASSERT_TRUE(v4) << v4.error().text();
    for (const SplatCloud* cloud : {&*v2, &*v3, &*v4}) {
        ASSERT_EQ(cloud->splats.size(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const Splat& a = cloud->splats[i];
            const Splat& e = expected[i];
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(a.position[k], e.position[k], 0.5f / (1 << kFractionBits) + 1e-6f) << i;
                ASSERT_NEAR(a.scale[k], e.scale[k], e.scale[k] * 0.033f) << i;
                ASSERT_NEAR(a.colour[k], e.colour[k], 0.005f) << i;
            }
            ASSERT_NEAR(a.opacity, e.opacity, 0.5f / 255.0f + 1e-6f) << i;
            ASSERT_TRUE(test::same_rotation(a.rotation, e.rotation, 0.01f)) << i;
        }
        EXPECT_EQ(cloud->screen_filter, ScreenFilter::Unset);
        ASSERT_TRUE(cloud->harmonics);
        EXPECT_EQ(cloud->harmonics->degree, 3);
        const auto want = test::expected_harmonics(stored, 3);
        ASSERT_EQ(cloud->harmonics->coefficients.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(cloud->harmonics->coefficients[i], want[i], i % 16 == 0 ? 0.5f / 255.0f / 0.15f : 0.5f / 128.0f) << i;
    }
    // The later versions quantise everything but the rotation identically.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(v3->splats[i].position, v4->splats[i].position);
        EXPECT_EQ(v3->splats[i].rotation, v4->splats[i].rotation);
        EXPECT_EQ(v2->splats[i].colour, v4->splats[i].colour);
    }
    EXPECT_EQ(v3->harmonics->coefficients, v4->harmonics->coefficients);
}

TEST(SpzReader, DegreesAboveThreeKeepThreeBandsAndFlagsGiveTheFilter) {
    const auto stored = test::known_cloud(5);
    const auto five = read_spz(test::gzip_bytes(spz_payload(stored, 2, 5, 0x03)));
    ASSERT_TRUE(five) << five.error().text();
    ASSERT_TRUE(five->harmonics);
    EXPECT_EQ(five->harmonics->degree, 3);
    EXPECT_EQ(five->harmonics->coefficients.size(), 5u * 48);
    EXPECT_EQ(five->screen_filter, ScreenFilter::AntialiasedReference);
    const auto three = read_spz(test::gzip_bytes(spz_payload(stored, 2, 3, 0x02)));
    EXPECT_EQ(three->harmonics->coefficients, five->harmonics->coefficients);
    EXPECT_EQ(three->screen_filter, ScreenFilter::Unset);
    const auto none = read_spz(test::gzip_bytes(spz_payload(stored, 2, 0)));
    EXPECT_FALSE(none->harmonics);
}

TEST(SpzReader, StreamFormToleratesOnlyAShortHarmonicsSection) {
    const auto stored = test::known_cloud(4);
    const auto payload = spz_payload(stored, 4, 2);
    const nuvra::test::LogCapture log;
    const auto five = read_spz(spz_streams(payload, 4, 5));
    ASSERT_TRUE(five) << five.error().text();
    EXPECT_FALSE(five->harmonics);
    EXPECT_FALSE(log.has("harmonics block is short"));

    auto cut = payload;
    cut.pop_back();  // the harmonics section one byte short
    const auto short_sh = read_spz(spz_streams(cut, 4));
    ASSERT_TRUE(short_sh) << short_sh.error().text();
    EXPECT_FALSE(short_sh->harmonics);
    EXPECT_TRUE(log.has("SPZ harmonics block is short for 4 points, ignoring it"));
    // The gzip form measures every section first.
    auto gz = cut;
    gz[4] = 3;
    EXPECT_EQ(message(test::gzip_bytes(gz)), ".spz harmonics block is short: 95 of 96 bytes");
}

TEST(SpzReader, RefusesDamagedFilesWithTheirTexts) {
    const auto stored = test::known_cloud(2);
    auto payload = spz_payload(stored, 2, 0);
    auto with = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
        return bytes;
    };
    auto stream = spz_streams(spz_payload(stored, 4, 0), 2);
    auto huge_stream = stream;
    for (int b = 0; b < 8; ++b) huge_stream[32 + 16 + b] = 0xff;  // the second stream's compressed length
    auto ceiling = stream;
    for (std::size_t s = 0; s < 2; ++s) {
        const std::uint64_t half = 4'294'967'296 + (s == 1 ? 1 : 0);
        for (int b = 0; b < 8; ++b) ceiling[32 + 16 * s + 8 + b] = static_cast<std::uint8_t>(half >> (8 * b));
    }
    const std::vector<std::uint8_t> gzip_only{0x1f, 0x8b};
    const std::string neither = "plain text that is no scene";
    struct Case {
        std::vector<std::uint8_t> file;
        std::string text;
    };
    const Case cases[] = {
        {{0x1f}, "not an .spz file"},
        {{'a', 'b', 'c'}, "not an .spz file"},
        {{neither.begin(), neither.end()}, "not an .spz file"},
        {test::gzip_bytes({'N', 'G', 'S'}), ".spz header block is short: 3 of 16 bytes"},
        {test::gzip_bytes(with(payload, 0, 0x5053474f)), "not an .spz file"},
        {test::gzip_bytes(with(payload, 4, 4)), "unsupported .spz version 4"},
        {with(stream, 4, 3), "unsupported .spz version 3"},
        {std::vector<std::uint8_t>(stream.begin(), stream.begin() + 20), ".spz header block is short: 20 of 32 bytes"},
        {test::gzip_bytes(with(payload, 8, 64'000'001)), ".spz declares 64000001 points, which exceeds the 64000000 this reader accepts"},
        {test::gzip_bytes(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 30)), ".spz positions block is short: 14 of 18 bytes"},
        {with(stream, 16, 1000), ".spz toc block is short: 0 of 96 bytes"},
        {huge_stream, ".spz stream block is short: " + std::to_string(huge_stream.size() - 128 - (stream[32] | stream[33] << 8)) +
                          " of 18446744073709551615 bytes"},
        {ceiling, ".spz declares a 8589934593-byte payload, above the 8589934592-byte ceiling"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.file), c.text);
    EXPECT_TRUE(message(gzip_only).starts_with("decompress gzip: ")) << message(gzip_only);
    auto bad_zstd = stream;
    bad_zstd[128] ^= 0xff;  // the first stream's magic
    EXPECT_TRUE(message(bad_zstd).starts_with("decompress zstd: ")) << message(bad_zstd);
    EXPECT_EQ(read_spz(test::gzip_bytes(with(payload, 8, 64'000'000))).error().text(),
              ".spz positions block is short: 38 of 576000000 bytes");
}

TEST(SpzReader, DecodesTheQuantisedFieldsByTheirRules) {
    // One point: position bytes FF FF FF / FF FF 7F / 00 00 00, alpha 0, colours 0 255 128, scale
    // 160, version-1 rotation (255, 255, 255); fractional bits 40 scale by 2^-31.
    std::vector<std::uint8_t> p{'N', 'G', 'S', 'P', 1, 0, 0, 0, 1, 0, 0, 0, 0, 40, 0, 0,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0, 255, 128, 160, 160, 160, 255, 255, 255};
    const auto cloud = read_spz(test::gzip_bytes(p));
    ASSERT_TRUE(cloud) << cloud.error().text();
    const Splat& s = cloud->splats[0];
    EXPECT_FLOAT_EQ(s.position[0], -std::ldexp(1.0f, -31));
    EXPECT_FLOAT_EQ(s.position[1], 8'388'607.0f * std::ldexp(1.0f, -31));
    EXPECT_EQ(s.opacity, 0.0f);
    EXPECT_EQ(s.colour[0], 0.0f);
    EXPECT_EQ(s.colour[1], 1.0f);
    EXPECT_NEAR(s.colour[2], 0.504f, 0.001f);
    EXPECT_FLOAT_EQ(s.scale[0], 1.0f);
    EXPECT_NEAR(s.rotation[0], 0.0f, 1e-6f);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(s.rotation[k], 0.57735f, 1e-5f);
    const auto x = unpack_smallest_three(0);
    EXPECT_EQ(x, (std::array<float, 4>{0, 1, 0, 0}));
}

}  // namespace
}  // namespace nuvra::video::splat::spz
