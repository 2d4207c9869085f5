#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <lzma.h>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "video/splat/spx/spx.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::spx {
namespace {

using test::put_u32;
using test::StoredSplat;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Bytes xz_bytes(const Bytes& in) {
    Bytes out(in.size() + 1024);
    std::size_t used = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &used, out.size());
    out.resize(used);
    return out;
}

Bytes header(std::uint32_t declared, std::uint8_t degree, std::uint8_t version = 2) {
    Bytes out(128, 0);
    out[0] = 's';
    out[1] = 'p';
    out[2] = 'x';
    out[3] = version;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    out[52] = degree;
    return out;
}

enum class Packing { Plain, Gzip, Xz };

void add_block(Bytes& file, std::uint32_t n, std::uint32_t format, const Bytes& data, Packing packing = Packing::Plain) {
    Bytes payload;
    put_u32(payload, n);
    put_u32(payload, format);
    payload.insert(payload.end(), data.begin(), data.end());
    if (packing == Packing::Gzip) payload = test::gzip_bytes(payload);
    if (packing == Packing::Xz) payload = xz_bytes(payload);
    const auto length = static_cast<std::int32_t>(payload.size());
    put_u32(file, static_cast<std::uint32_t>(packing == Packing::Plain ? length : -length));
    file.insert(file.end(), payload.begin(), payload.end());
}

// The 20 byte planes of the cloud: positions (log space when asked), scales, colours, opacity and
// the rotation in the asked encoding (three, four or largest component).
enum class Rot { Three, Four, Largest };
std::array<Bytes, 20> planes_of(const std::vector<StoredSplat>& cloud, bool log_positions, Rot rot) {
    std::array<Bytes, 20> p;
    for (const StoredSplat& s : cloud) {
        const Splat d = test::decoded(s);
        for (int a = 0; a < 3; ++a) {
            float v = d.position[a];
            if (log_positions) v = std::copysign(std::log(std::abs(v) + 1.0f), v);
            const auto q = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 4096.0f)));
            for (int b = 0; b < 3; ++b) p[a + 3 * b].push_back(static_cast<std::uint8_t>(q >> (8 * b)));
            p[9 + a].push_back(byte_of((s.log_scale[a] + 10.0f) * 16.0f));
            p[12 + a].push_back(byte_of(d.colour[a] * 255.0f));
        }
        p[15].push_back(byte_of(d.opacity * 255.0f));
        std::array<float, 4> q = d.rotation;
        if (rot == Rot::Largest) {
            const std::size_t largest = test::largest_positive(q);
            std::size_t next = 0;
            for (std::size_t k = 0; k < 4; ++k)
                if (k != largest) p[16 + next++].push_back(byte_of(q[k] * 1.4142135f * 128.0f + 128.0f));
            p[19].push_back(static_cast<std::uint8_t>(252 + largest));
            continue;
        }
        if (rot == Rot::Three && q[0] < 0)
            for (float& c : q) c = -c;
        const std::size_t first = rot == Rot::Three ? 1 : 0;
        for (std::size_t k = first; k < 4; ++k) p[16 + k - first].push_back(byte_of(q[k] * 128.0f + 128.0f));
    }
    return p;
}

Bytes joined(const std::array<Bytes, 20>& p, std::size_t count) {
    Bytes out;
    for (std::size_t k = 0; k < count; ++k) out.insert(out.end(), p[k].begin(), p[k].end());
    return out;
}

void expect_cloud(const std::vector<Splat>& actual, const std::vector<StoredSplat>& stored, float rotation_tolerance) {
    ASSERT_EQ(actual.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Splat e = test::decoded(stored[i]);
        const Splat& a = actual[i];
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(a.position[k], e.position[k], 2e-3f) << i;
            ASSERT_NEAR(a.scale[k], e.scale[k], e.scale[k] * 0.033f) << i;
            ASSERT_NEAR(a.colour[k], e.colour[k], 0.5f / 255.0f + 1e-6f) << i;
        }
        ASSERT_NEAR(a.opacity, e.opacity, 0.5f / 255.0f + 1e-6f) << i;
        ASSERT_TRUE(test::same_rotation(a.rotation, e.rotation, rotation_tolerance)) << i;
    }
}

TEST(SpxReader, ReadsEveryRawPlaneFormatPlainAndCompressed) {
    const auto a = test::known_cloud(50, 1), b = test::known_cloud(40, 2), c = test::known_cloud(30, 3), d = test::known_cloud(20, 4);
    Bytes file = header(1, 0, 3);
    add_block(file, 50, 19, joined(planes_of(a, false, Rot::Three), 19));
    // Format 20: x, y and z as 3-byte values, then planes 9 to 19.
    const auto pb = planes_of(b, false, Rot::Four);
    Bytes f20;
    for (int axis = 0; axis < 3; ++axis)
        for (std::size_t i = 0; i < b.size(); ++i)
            for (int byte = 0; byte < 3; ++byte) f20.push_back(pb[axis + 3 * byte][i]);
    for (std::size_t k = 9; k < 20; ++k) f20.insert(f20.end(), pb[k].begin(), pb[k].end());
    add_block(file, 40, 20, f20, Packing::Gzip);
    add_block(file, 30, 22, joined(planes_of(c, true, Rot::Four), 20), Packing::Xz);
    add_block(file, 20, 23, joined(planes_of(d, false, Rot::Four), 20));
    add_block(file, 0, 1, Bytes(3, 0xff));  // harmonics of a file without any: skipped unread
    const auto cloud = read_spx(file);
    ASSERT_TRUE(cloud) << cloud.error().text();
    auto all = a;
    for (const auto* part : {&b, &c, &d}) all.insert(all.end(), part->begin(), part->end());
    expect_cloud(cloud->splats, all, 0.01f);
    EXPECT_FALSE(cloud->harmonics);
    EXPECT_EQ(cloud->screen_filter, ScreenFilter::Unset);
}

TEST(SpxReader, PicturePlanesDecodeLikeRawOnes) {
    const nuvra::test::TempDir folder;
    const auto stored = test::known_cloud(64, 5);
    const auto p = planes_of(stored, false, Rot::Largest);
    const std::size_t n = stored.size();
    auto image = [&](std::initializer_list<int> plane_of_channel, std::size_t first = 0, std::size_t pixels = 0) {
        Bytes rgba(4 * (pixels ? pixels : n), 255);
        for (std::size_t i = 0; i < n; ++i) {
            int c = 0;
            for (int k : plane_of_channel) rgba[4 * (first + i) + c++] = p[static_cast<std::size_t>(k)][i];
        }
        return rgba;
    };
    auto frames = [&](std::vector<Bytes> rgba, std::string tag) {
        Bytes out;
        for (std::size_t k = 0; k < rgba.size(); ++k) {
            const Bytes webp = test::webp_of(folder.path(), tag + std::to_string(k) + ".webp", 8, rgba[k]);
            put_u32(out, static_cast<std::uint32_t>(webp.size()));
            out.insert(out.end(), webp.begin(), webp.end());
        }
        return out;
    };
    // Format 230: six pictures, a seventh of palette indices, and a palette of coefficient sets.
    std::vector<Bytes> six{image({0, 1, 2}), image({3, 4, 5}), image({6, 7, 8}), image({9, 10, 11}), image({12, 13, 14, 15}),
                           image({16, 17, 18, 19})};
    Bytes labels(4 * n, 0);
    for (std::size_t i = 0; i < n; ++i) labels[4 * i] = static_cast<std::uint8_t>(i % 3);
    six.push_back(labels);
    Bytes palette(3 * 60);
    for (std::size_t e = 0; e < 3; ++e)
        for (std::size_t k = 0; k < 60; ++k) palette[60 * e + k] = static_cast<std::uint8_t>(128 + 16 * e + k % 4);
    Bytes file = header(1, 3);
    add_block(file, 0, 8, palette);
    add_block(file, static_cast<std::uint32_t>(n), 230, frames(six, "a"));
    const auto cloud = read_spx(file);
    ASSERT_TRUE(cloud) << cloud.error().text();
    expect_cloud(cloud->splats, stored, 0.002f);
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 3);
    // Splat 2 uses entry 2: coefficient k of channel c is byte 4k + c, that is 128 + 32 + c.
    EXPECT_FLOAT_EQ(cloud->harmonics->coefficients[2 * 48 + 16 + 1], 33.0f / 128.0f);

    // Format 190 keeps the three-component rotation; its first picture holds the positions.
    const auto q = planes_of(stored, false, Rot::Three);
    Bytes first(4 * 3 * n, 255);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t part = 0; part < 3; ++part)
            for (std::size_t c = 0; c < 3; ++c) first[4 * (part * n + i) + c] = q[3 * part + c][i];
    auto image_q = [&](std::initializer_list<int> ks) {
        Bytes rgba(4 * n, 255);
        for (std::size_t i = 0; i < n; ++i) {
            int c = 0;
            for (int k : ks) rgba[4 * i + c++] = q[static_cast<std::size_t>(k)][i];
        }
        return rgba;
    };
    Bytes file190 = header(1, 0);
    add_block(file190, static_cast<std::uint32_t>(n), 190, frames({first, image_q({9, 10, 11}), image_q({12, 13, 14, 15}), image_q({16, 17, 18})}, "b"));
    const auto cloud190 = read_spx(file190);
    ASSERT_TRUE(cloud190) << cloud190.error().text();
    expect_cloud(cloud190->splats, stored, 0.01f);

    Bytes short_run = header(1, 0);
    add_block(short_run, static_cast<std::uint32_t>(n), 220, frames({six[0], six[1], six[2], six[3], six[4]}, "c"));
    EXPECT_EQ(read_spx(short_run).error().text(), ".spx block is shorter than its 64 primitives need");
}

TEST(SpxReader, HarmonicStoresGiveTheDegreeTheyCover) {
    const auto stored = test::known_cloud(10, 6);
    const Bytes planes = joined(planes_of(stored, false, Rot::Four), 20);
    Bytes low(24 * 10), third(21 * 10);
    for (std::size_t i = 0; i < low.size(); ++i) low[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < third.size(); ++i) third[i] = static_cast<std::uint8_t>(i * 3);
    auto file_with = [&](std::uint8_t degree, std::vector<std::pair<std::uint32_t, Bytes>> blocks) {
        Bytes file = header(1, degree);
        add_block(file, 10, 23, planes);
        for (auto& [format, data] : blocks) add_block(file, 10, format, data);
        return read_spx(file);
    };
    const nuvra::test::LogCapture log;
    const auto three = file_with(3, {{2, low}, {3, third}});
    ASSERT_TRUE(three && three->harmonics);
    EXPECT_EQ(three->harmonics->degree, 3);
    const Splat& s0 = three->splats[0];
    EXPECT_FLOAT_EQ(three->harmonics->coefficients[16], static_cast<float>((s0.colour[1] - 0.5) / 0.28209479177387814));
    EXPECT_FLOAT_EQ(three->harmonics->coefficients[17], (static_cast<float>(low[1]) - 128.0f) / 128.0f);       // green k = 0
    EXPECT_FLOAT_EQ(three->harmonics->coefficients[16 + 9], (static_cast<float>(third[1]) - 128.0f) / 128.0f);  // green k = 8
    EXPECT_EQ(file_with(3, {{2, low}})->harmonics->degree, 2);
    EXPECT_EQ(file_with(1, {{2, low}})->harmonics->degree, 1);
    EXPECT_FALSE(log.has("dropping the bands"));
    EXPECT_FALSE(file_with(3, {{1, Bytes(90, 128)}, {2, low}})->harmonics);
    EXPECT_TRUE(log.has("an .spx declares degree-3 harmonics its blocks do not supply for every primitive, dropping the bands"));
}

TEST(SpxReader, RefusesDamagedFilesWithTheirTexts) {
    const auto stored = test::known_cloud(1);
    auto with_block = [&](std::uint32_t n, std::uint32_t format, Bytes data, Packing packing = Packing::Plain, std::uint8_t degree = 0) {
        Bytes file = header(1, degree);
        add_block(file, n, format, data, packing);
        return file;
    };
    Bytes not_xz = header(1, 0);
    put_u32(not_xz, static_cast<std::uint32_t>(-6));
    not_xz.insert(not_xz.end(), {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x01});
    struct Case {
        Bytes file;
        std::string text;
    };
    const Case cases[] = {
        {Bytes(127, 's'), "not an .spx file"},
        {header(1, 0, 0), "unsupported .spx version 0"},
        {header(1, 0, 4), "unsupported .spx version 4"},
        {header(0, 0), ".spx declares 0 primitives, which exceeds the 64000000 this reader accepts"},
        {header(64'000'001, 0), ".spx declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {with_block(1, 5, {}), ".spx block format 5 is not one this reader decodes"},
        {with_block(1, 231, {}), ".spx block format 231 is not one this reader decodes"},
        {with_block(1, 20, Bytes(19, 0)), ".spx block is shorter than its 1 primitives need"},
        {with_block(2, 2, Bytes(47, 0), Packing::Plain, 2), ".spx block is shorter than its 2 primitives need"},
        {with_block(1, 9, Bytes{'R', 'I', 'F', 'F', 0xff, 0xff, 0, 0, 'W', 'E', 'B', 'P'}, Packing::Plain, 1), ""},
    };
    for (const Case& c : cases) {
        if (c.text.empty()) {
            EXPECT_TRUE(read_spx(c.file).error().text().starts_with(".spx WebP plane could not be decoded: "));
            continue;
        }
        const auto read = read_spx(c.file);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.text);
    }
    EXPECT_TRUE(read_spx(not_xz).error().text().starts_with("decompress .spx block: "));
    // A header and no blocks, or fewer than four bytes after it: an empty cloud.
    EXPECT_TRUE(read_spx(header(5, 0))->splats.empty());
    Bytes tail = header(5, 0);
    tail.insert(tail.end(), {1, 2, 3});
    EXPECT_TRUE(read_spx(tail)->splats.empty());
    // Version 2 ignores bits 28 to 30 of the length word; a degree of 4 skips malformed harmonics.
    Bytes v2 = header(1, 4);
    put_u32(v2, (1u << 28) + 8);
    put_u32(v2, 1);
    put_u32(v2, 1);
    add_block(v2, 1, 19, joined(planes_of(stored, false, Rot::Three), 19));
    const auto read = read_spx(v2);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->splats.size(), 1u);
}

TEST(SpxReader, DecodesPlaneValuesByTheirRules) {
    std::array<Bytes, 20> p;
    for (auto& plane : p) plane.assign(1, 128);
    p[0][0] = 0x00, p[3][0] = 0x10, p[6][0] = 0x00;  // x = 1.0
    p[1][0] = 0xff, p[4][0] = 0xff, p[7][0] = 0xff;  // y = -1/4096
    p[2][0] = 0, p[5][0] = 0, p[8][0] = 0;
    p[9][0] = 160, p[10][0] = 0;
    p[16][0] = 128, p[17][0] = 200, p[18][0] = 128, p[19][0] = 253;  // largest in x
    Bytes file = header(1, 0);
    add_block(file, 1, 22, joined(p, 20));
    add_block(file, 1, 230 - 7, joined(p, 20));  // format 223 does not exist
    EXPECT_FALSE(read_spx(file));
    file = header(1, 0);
    add_block(file, 1, 22, joined(p, 20));
    add_block(file, 1, 23, joined(p, 20));
    const auto cloud = read_spx(file);
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_NEAR(cloud->splats[0].position[0], 1.7182818f, 1e-6f);  // logarithmic
    EXPECT_FLOAT_EQ(cloud->splats[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(cloud->splats[1].position[1], -1.0f / 4096.0f);
    EXPECT_FLOAT_EQ(cloud->splats[1].scale[0], 1.0f);
    EXPECT_FLOAT_EQ(cloud->splats[1].scale[1], std::exp(-10.0f));
    // Four components: (0, 72/128, 0, w=(253-128)/128) normalised.
    const float x = 72.0f / 128.0f, z = 125.0f / 128.0f, l = std::sqrt(x * x + z * z);
    EXPECT_NEAR(cloud->splats[1].rotation[0], 0.0f, 1e-6f);
    EXPECT_NEAR(cloud->splats[1].rotation[1], x / l, 1e-6f);
    EXPECT_NEAR(cloud->splats[1].rotation[3], z / l, 1e-6f);
}

}  // namespace
}  // namespace nuvra::video::splat::spx
