#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/float16.h"
#include "video/splat/chunks/chunks.h"
#include "video/splat/ksplat/ksplat.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::ksplat {
namespace {

using test::put_f32;
using test::put_u32;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void set_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct SectionPlan {
    std::vector<Splat> splats;
    std::uint32_t room = 0;
    std::uint16_t degree = 0;
};

std::uint32_t coefficients(std::uint16_t degree) { return degree == 1 ? 9 : degree == 2 ? 24 : degree == 3 ? 45 : 0; }

constexpr float kBlock = 32.0f;

// A file of `level` whose sections hold the planned splats. Levels 1 and 2 put every splat of a
// section into buckets of two (the last one partly filled) centred on the first splat of each.
std::vector<std::uint8_t> ksplat_file(const std::vector<SectionPlan>& plans, std::uint16_t level, std::uint32_t declared) {
    std::vector<std::uint8_t> out(4096, 0);
    out[0] = 0;
    out[1] = 1;
    set_u32(out, 4, static_cast<std::uint32_t>(plans.size()));
    set_u32(out, 16, declared);
    out[20] = static_cast<std::uint8_t>(level);
    std::vector<std::uint8_t> data;
    for (const SectionPlan& plan : plans) {
        const std::uint32_t n = static_cast<std::uint32_t>(plan.splats.size());
        const std::uint32_t full = n / 2, partial = n % 2, buckets = full + partial;
        std::vector<std::uint8_t> header(1024, 0);
        set_u32(header, 0, n);
        set_u32(header, 4, plan.room);
        set_u32(header, 8, 2);
        set_u32(header, 12, level == 0 ? 0 : buckets);
        std::uint32_t block = std::bit_cast<std::uint32_t>(kBlock);
        set_u32(header, 16, block);
        header[20] = 12;
        set_u32(header, 32, level == 0 ? 0 : full);
        set_u32(header, 36, level == 0 ? 0 : partial);
        header[40] = static_cast<std::uint8_t>(plan.degree);
        out.insert(out.end(), header.begin(), header.end());

        if (level != 0) {
            if (partial) put_u32(data, 1);
            for (std::uint32_t b = 0; b < buckets; ++b)
                for (float c : plan.splats[2 * b].position) put_f32(data, c);
        }
        const float range = 32767.0f, step = kBlock * 0.5f / range;
        for (std::uint32_t j = 0; j < plan.room; ++j) {
            const Splat s = j < n ? plan.splats[j] : Splat{};
            if (level == 0) {
                for (float v : s.position) put_f32(data, v);
                for (float v : s.scale) put_f32(data, v);
                for (float v : s.rotation) put_f32(data, v);
            } else {
                for (int k = 0; k < 3; ++k) {
                    const float centre = j < n ? plan.splats[j / 2 * 2].position[k] : 0.0f;
                    put_u16(data, j < n ? static_cast<std::uint16_t>(std::lround((s.position[k] - centre) / step + range)) : 0);
                }
                for (float v : s.scale) put_u16(data, float_to_half(v));
                for (float v : s.rotation) put_u16(data, float_to_half(v));
            }
            for (float c : s.colour) data.push_back(static_cast<std::uint8_t>(std::lround(c * 255.0f)));
            data.push_back(static_cast<std::uint8_t>(std::lround(s.opacity * 255.0f)));
            const std::uint32_t bytes_per = level == 0 ? 4 : level == 1 ? 2 : 1;
            data.insert(data.end(), bytes_per * coefficients(plan.degree), 0x3c);
        }
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<Splat> some_splats(std::size_t n, std::uint32_t seed) {
    std::vector<Splat> out;
    for (const auto& s : test::known_cloud(n, seed)) {
        Splat d = test::decoded(s);
        for (float& c : d.colour) c = std::round(c * 255.0f) / 255.0f;
        d.opacity = std::round(d.opacity * 255.0f) / 255.0f;
        out.push_back(d);
    }
    return out;
}

TEST(KsplatReader, ReadsEveryLevelAcrossSectionsAndStepsOverHarmonics) {
    const auto a = some_splats(3, 1), b = some_splats(2, 2);
    std::vector<Splat> all = a;
    all.insert(all.end(), b.begin(), b.end());
    for (std::uint16_t level : {0, 1, 2}) {
        // A spare record in the first section, an empty section between, degrees 1, 0 and 3.
        const std::vector<SectionPlan> plans{{a, 4, 1}, {{}, 2, 0}, {b, 2, 3}};
        const auto cloud = read_ksplat(ksplat_file(plans, level, 5));
        ASSERT_TRUE(cloud) << level << ": " << cloud.error().text();
        EXPECT_FALSE(cloud->harmonics);
        EXPECT_EQ(cloud->screen_filter, ScreenFilter::Unset);
        // Halves keep about three decimal digits; positions are quantised to block/65534.
        test::expect_splats_near(cloud->splats, all, level == 0 ? 1e-6f : 2e-3f, level == 0 ? 1e-6f : kBlock / 65534.0f);
    }
}

TEST(KsplatReader, SanitisesPositionsScalesAndRotations) {
    Splat odd{};
    odd.position = {std::numeric_limits<float>::infinity(), 1, std::nanf("")};
    odd.scale = {-2, std::numeric_limits<float>::infinity(), 0.5f};
    odd.rotation = {0, 0, 0, 0};
    const auto cloud = read_ksplat(ksplat_file({{{odd}, 1, 7}}, 0, 1));
    ASSERT_TRUE(cloud) << cloud.error().text();
    const Splat& s = cloud->splats[0];
    EXPECT_EQ(s.position, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(s.scale, (std::array<float, 3>{0, 0, 0.5f}));
    EXPECT_EQ(s.rotation, (std::array<float, 4>{1, 0, 0, 0}));
}

TEST(KsplatReader, RefusesWithTheReadersTexts) {
    const auto two = some_splats(2, 3);
    const auto good = ksplat_file({{two, 2, 0}}, 1, 2);
    auto with = [&](std::size_t at, std::uint32_t value, std::size_t width = 4) {
        auto b = good;
        for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    auto empty = std::vector<std::uint8_t>(4096, 0);
    empty[1] = 1;
    set_u32(empty, 16, 9);
    struct Case {
        std::vector<std::uint8_t> file;
        std::string text;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 4095), "file is too small to be a .ksplat"},
        {with(0, 0, 2), "unsupported .ksplat version 0.0"},
        {with(0, 0x0101, 2), "unsupported .ksplat version 1.1"},
        {with(16, 0), ".ksplat declares 0 primitives, which exceeds the 64000000 this reader accepts"},
        {with(16, 64'000'001), ".ksplat declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {with(4, 4097), ".ksplat declares 4097 primitives, which exceeds the 4096 this reader accepts"},
        {with(20, 3, 2), "unsupported .ksplat compression mode 3"},
        {with(4, 2), "file is too small to be a .ksplat"},
        {with(4096, 3), ".ksplat section 0 declares 3 primitives in room for 2"},
        {with(4096 + 4, 1000), ".ksplat section 0 runs past the end of the file"},
        {with(16, 3), ".ksplat produced 2 primitives where the header declared 3"},
        {empty, ".ksplat produced 0 primitives where the header declared 9"},
    };
    for (const Case& c : cases) {
        const auto read = read_ksplat(c.file);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.text);
    }
}

}  // namespace
}  // namespace nuvra::video::splat::ksplat
