#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "detection/scene_cut.h"

namespace nuvra::detection {
namespace {

// A 4:2:0 picture of 128 x 72 held in three 8-bit planes (or 10-bit ones), filled by a function
// of the position.
struct Picture {
    std::uint32_t width = 128, height = 72;
    std::vector<std::uint8_t> y, u, v;
    bool wide = false;

    template <class Luma>
    static Picture make(Luma luma, std::uint8_t cb, std::uint8_t cr, bool wide = false) {
        Picture p;
        p.wide = wide;
        const std::size_t size = wide ? 2 : 1;
        p.y.resize(std::size_t{p.width} * p.height * size);
        p.u.assign(std::size_t{p.width / 2} * (p.height / 2) * size, 0);
        p.v = p.u;
        const auto put = [&](std::vector<std::uint8_t>& plane, std::size_t at, unsigned value) {
            if (!wide) {
                plane[at] = static_cast<std::uint8_t>(value);
                return;
            }
            const unsigned ten = value * 4;
            plane[2 * at] = static_cast<std::uint8_t>(ten & 0xFF);
            plane[2 * at + 1] = static_cast<std::uint8_t>(ten >> 8);
        };
        for (std::uint32_t r = 0; r < p.height; ++r)
            for (std::uint32_t c = 0; c < p.width; ++c) put(p.y, std::size_t{r} * p.width + c, luma(c, r));
        for (std::size_t i = 0; i < p.u.size() / size; ++i) {
            put(p.u, i, cb);
            put(p.v, i, cr);
        }
        return p;
    }

    SceneCutPicture view() const {
        const std::uint32_t size = wide ? 2 : 1;
        return {.luma = y, .luma_stride = width * size, .width = width, .height = height, .chroma_u = u, .chroma_v = v,
                .chroma_stride = width / 2 * size, .wide_samples = wide};
    }
};

Picture flat(std::uint8_t luma, std::uint8_t cb, std::uint8_t cr) {
    return Picture::make([=](std::uint32_t, std::uint32_t) { return luma; }, cb, cr);
}

// A textured scene seen through a camera that pans by `shift` pixels.
Picture scene(int kind, int shift, int brightness = 0) {
    return Picture::make(
        [=](std::uint32_t x, std::uint32_t y) {
            const double fx = (static_cast<double>(x) + shift) / 4.0, fy = static_cast<double>(y) / 7.0;
            const double value = kind == 0 ? 128 + 90 * std::sin(fx) * std::cos(fy) : 128 + 90 * std::sin(fx * 0.37 + fy * 1.9);
            return static_cast<unsigned>(std::clamp(value + brightness, 16.0, 235.0));
        },
        kind == 0 ? 110 : 150, kind == 0 ? 140 : 100);
}

// The indexes of the pictures the detector calls cuts.
std::vector<int> cuts_in(const std::vector<Picture>& pictures) {
    SceneCutHistory history;
    std::vector<int> cuts;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (scene_cut_detect(history, pictures[i].view())) cuts.push_back(static_cast<int>(i));
    return cuts;
}

TEST(SceneCut, HardCutsAreFoundAndSteadyChangesAreNot) {
    const Picture red = flat(81, 90, 240), blue = flat(41, 240, 110);
    std::vector<Picture> red_to_blue(6, red);
    red_to_blue.insert(red_to_blue.end(), 6, blue);
    EXPECT_EQ(cuts_in(red_to_blue), std::vector<int>{6});

    // A finely textured scene panning fast, then another scene panning: a pan is no cut.
    std::vector<Picture> shots;
    for (int i = 0; i < 10; ++i) shots.push_back(scene(0, 8 * i));
    for (int i = 0; i < 10; ++i) shots.push_back(scene(1, 8 * i));
    EXPECT_EQ(cuts_in(shots), std::vector<int>{10});

    // A fade to black over a second is no cut.
    std::vector<Picture> fade;
    for (int i = 0; i < 25; ++i) fade.push_back(scene(0, 0, -8 * i));
    EXPECT_TRUE(cuts_in(fade).empty());
}

TEST(SceneCut, AfterACutThreePicturesPassBeforeTheNext) {
    const Picture red = flat(81, 90, 240), blue = flat(41, 240, 110);
    // The first picture never counts, however different from nothing it is.
    EXPECT_TRUE(cuts_in({blue}).empty());
    std::vector<Picture> flicker{red, red, red, red};
    for (int i = 0; i < 5; ++i) flicker.push_back(i % 2 ? red : blue);
    const std::vector<int> cuts = cuts_in(flicker);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.front(), 4);
    for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_GE(cuts[i] - cuts[i - 1], 4);
}

TEST(SceneCut, TenBitPicturesAndShortOrEmptyPlanes) {
    const Picture red = Picture::make([](std::uint32_t, std::uint32_t) { return 81u; }, 90, 240, true);
    const Picture blue = Picture::make([](std::uint32_t, std::uint32_t) { return 41u; }, 240, 110, true);
    EXPECT_EQ(cuts_in({red, red, red, blue}), std::vector<int>{3});

    // A luma plane cut short is measured from the rows it holds.
    Picture short_red = flat(81, 90, 240), short_blue = flat(41, 240, 110);
    short_red.y.resize(short_red.y.size() / 3);
    short_blue.y.resize(short_blue.y.size() / 3);
    EXPECT_EQ(cuts_in({short_red, short_red, short_blue}), std::vector<int>{2});

    // Nothing to read leaves the history as it was.
    SceneCutHistory history;
    Picture empty = flat(81, 90, 240);
    empty.y.clear();
    EXPECT_FALSE(scene_cut_detect(history, empty.view()));
    EXPECT_TRUE(history.grid.empty());
    EXPECT_FALSE(scene_cut_detect(history, SceneCutPicture{}));
}

}  // namespace
}  // namespace nuvra::detection
