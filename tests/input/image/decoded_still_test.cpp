// The decoded still and the helpers every road shares: copies, HDR renditions, padding, fitting,
// turning, two-view pictures.
#include <cmath>

#include "image_fixture.h"
#include "input/image/row_fit/row_fitter.h"
#include "input/image/rows/row_sink.h"
#include "input/image/still/decoded_still.h"
#include "input/image/still/keep_original.h"

namespace nuvra::input::image {
namespace {

using namespace test;

Picture float_picture(std::uint32_t width, std::uint32_t height, float value) {
    Picture picture = make_picture(SourceLayout::Rgb32F, width, height);
    std::ranges::fill(picture.as<float>(), value);
    return picture;
}

TEST(BuildStill, FloatPicturesGetAHalfFloatCopyWithTheirPeak) {
    for (auto [peak, transfer, max_cll, out_transfer] :
         {std::tuple{0.5f, colour_code::kTransferSrgb, 100u, colour_code::kTransferScene},
          {4.0f, colour_code::kTransferSrgb, 400u, colour_code::kTransferScene},
          {4.0f, colour_code::kTransferLinear, 400u, colour_code::kTransferLinear}}) {
        Picture picture = float_picture(4, 2, 0.25f);
        picture.as<float>()[5] = peak;
        picture.as<float>()[6] = std::nanf("");
        ColourDescription colour = default_still_colour();
        colour.transfer = transfer;
        auto still = build_still_picture(std::move(picture), std::nullopt, colour);
        ASSERT_TRUE(still);
        ASSERT_TRUE(still->upload->rgba_half);
        EXPECT_FALSE(still->upload->rgba16);
        EXPECT_EQ(still->colour.light_levels->max_cll, max_cll);
        EXPECT_EQ(still->colour.transfer, out_transfer);
        EXPECT_EQ((*still->upload->rgba_half)[0], nuvra::float_to_half(0.25f));
        EXPECT_EQ((*still->upload->rgba_half)[3], 0x3C00);  // alpha 1.0
    }
}

TEST(BuildStill, SixteenBitPqPicturesGetBothWideCopies) {
    Picture picture = make_picture(SourceLayout::Rgb16, 2, 2);
    std::ranges::fill(picture.as<std::uint16_t>(), 65535);
    ColourDescription colour = default_still_colour();
    colour.transfer = colour_code::kTransferPq;
    auto still = build_still_picture(std::move(picture), std::nullopt, colour);
    ASSERT_TRUE(still);
    ASSERT_TRUE(still->upload->rgba16);
    ASSERT_TRUE(still->upload->rgba_half);
    EXPECT_EQ(still->colour.transfer, colour_code::kTransferLinear);
    // PQ's full code value is 10,000 cd/m2, linear 100.
    EXPECT_EQ(nuvra::half_to_float((*still->upload->rgba_half)[0]), 100.0f);
    EXPECT_EQ(still->colour.light_levels->max_cll, 10000u);

    Picture plain = make_picture(SourceLayout::L16, 2, 2);
    auto plain_still = build_still_picture(std::move(plain), std::nullopt, default_still_colour());
    ASSERT_TRUE(plain_still);
    EXPECT_TRUE(plain_still->upload->rgba16);
    EXPECT_FALSE(plain_still->upload->rgba_half);
    EXPECT_FALSE(plain_still->colour.light_levels);
}

TEST(BuildStill, OddSidesArePaddedTranslucencyIsFoundEmptyIsAnError) {
    Picture picture = make_picture(SourceLayout::Rgba8, 101, 75);
    std::ranges::fill(picture.as<std::uint8_t>(), 255);
    auto opaque = build_still_picture(picture, std::nullopt, default_still_colour());
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->width, 102u);
    EXPECT_EQ(opaque->height, 76u);
    EXPECT_EQ(opaque->upload->rgba8.size(), 102u * 76 * 4);
    EXPECT_FALSE(opaque->is_translucent);
    picture.as<std::uint8_t>()[4 * 50 + 3] = 254;
    EXPECT_TRUE(build_still_picture(picture, std::nullopt, default_still_colour())->is_translucent);
    const auto empty = build_still_picture(make_picture(SourceLayout::Rgb8, 0, 600), std::nullopt, default_still_colour());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "image has zero dimensions: 0x600");
}

TEST(FitToBound, SizesFollowTheFitRule) {
    EXPECT_EQ(fit_size(10000, 5000, 4096, 4096), (FittedSize{4096, 2048}));
    EXPECT_EQ(fit_size(5000, 10000, 4096, 4096), (FittedSize{2048, 4096}));
    EXPECT_EQ(fit_size(100000, 10, 4096, 4096), (FittedSize{4096, 2}));
    EXPECT_EQ(fit_size(10000, 100, 4096, 4096), (FittedSize{4096, 40}));
    EXPECT_EQ(fit_size(5000, 3, 4096, 4096), (FittedSize{4096, 2}));
    EXPECT_EQ(fit_size(6000, 4000, 4096, 4096), (FittedSize{4096, 2730}));
    EXPECT_EQ(fit_size(4096, 4096, 4096, 4096), (FittedSize{4096, 4096}));

    Picture fits = make_picture(SourceLayout::Rgb8, 10, 10);
    const auto* data = fits.as<std::uint8_t>().data();
    const Picture same = fit_to_bound(std::move(fits), 10, 10);
    EXPECT_EQ(same.as<std::uint8_t>().data(), data);  // moved, not resampled
    const Picture smaller = fit_to_bound(make_picture(SourceLayout::Rgb8, 1000, 10), 100, 100);
    EXPECT_EQ(smaller.width, 100u);
    EXPECT_EQ(smaller.height, 2u);
}

TEST(RowFit, FlatPicturesStayFlatAndFloatsAreCleanedOnlyWhenResampled) {
    for (SourceLayout layout : {SourceLayout::L8, SourceLayout::La16, SourceLayout::Rgb8, SourceLayout::Rgba32F}) {
        Picture picture = make_picture(layout, 97, 61);
        std::visit([](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            std::ranges::fill(v, std::is_same_v<T, float> ? T(0.75) : T(200));
        }, picture.samples);
        const Picture fitted = resample_picture(picture, 40, 25, ResizeFilter::Lanczos3, has_alpha(layout));
        std::visit([&](const auto& v) {
            for (auto sample : v) EXPECT_NEAR(static_cast<double>(sample), static_cast<double>(v[0]), 1e-4) << layout_name(layout);
        }, fitted.samples);
    }
    // A sharp edge rings below zero in floats: the sink cleans resampled floats, not unresampled ones.
    Picture edge = make_picture(SourceLayout::Rgba32F, 64, 1);
    for (std::size_t x = 32; x < 64; ++x) std::fill_n(edge.as<float>().data() + x * 4, 4, 1.0f);
    for (std::size_t x = 0; x < 32; ++x) edge.as<float>()[x * 4 + 3] = 1.0f;
    RowSink shrinking(SourceLayout::Rgba32F, 64, 1, 0, nullptr, 0, 20, 2);
    ASSERT_TRUE(shrinking.fit_rows(edge.samples));
    const Picture shrunk = shrinking.finish().value();
    for (std::size_t i = 0; i < shrunk.as<float>().size(); ++i) EXPECT_GE(shrunk.as<float>()[i], 0.0f) << i;
    edge.as<float>()[0] = -1.0f;
    RowSink keeping(SourceLayout::Rgba32F, 64, 1, 0, nullptr, 0, 64, 1);
    ASSERT_TRUE(keeping.fit_rows(edge.samples));
    EXPECT_EQ(keeping.finish()->as<float>()[0], -1.0f);
}

TEST(RowSink, PartialRowsAreTheBufferErrorAndTurningHappensOnFinish) {
    RowSink sink(SourceLayout::Rgb8, 4, 3, 6, nullptr, 0, 3, 4);
    const auto partial = sink.fit_rows(SampleBuffer{std::vector<std::uint8_t>(13)});
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().text(), "the fitted copy's buffers do not hold its rows: 13 samples are not whole rows of 12");
    std::vector<std::uint8_t> rows(36);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(sink.fit_rows(SampleBuffer{rows}));
    const Picture upright = sink.finish().value();
    EXPECT_EQ(upright.width, 3u);
    EXPECT_EQ(upright.height, 4u);
    // Orientation 6: stored (x, y) stands at (y, x).
    EXPECT_EQ(sample8(upright, 2, 1, 0), rows[(2 * 4 + 1) * 3]);
    EXPECT_THROW(sink.fit_rows(SampleBuffer{std::vector<std::uint16_t>(12)}), std::logic_error);
}

TEST(Orient, EveryCodeTurnsAsTheTableSays) {
    Picture picture = make_picture(SourceLayout::L8, 3, 2);
    for (std::uint8_t i = 0; i < 6; ++i) picture.as<std::uint8_t>()[i] = i;  // row 0: 0 1 2, row 1: 3 4 5
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0, 1, 2, 3, 4, 5}, {3, 0, 4, 1, 5, 2}, {5, 4, 3, 2, 1, 0}, {2, 5, 1, 4, 0, 3},
        {2, 1, 0, 5, 4, 3}, {3, 4, 5, 0, 1, 2}, {0, 3, 1, 4, 2, 5}, {5, 2, 4, 1, 3, 0},
    };
    for (PictureOrientation code = 0; code < 8; ++code) {
        const Picture turned = orient_picture(picture, code);
        EXPECT_EQ(turned.width, orientation_swaps_sides(code) ? 2u : 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(turned.as<std::uint8_t>().begin(), turned.as<std::uint8_t>().end()),
                  expected[code]) << int(code);
    }
}

Picture solid_view(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    Picture view = make_picture(SourceLayout::Rgba8, width, height);
    auto bytes = view.as<std::uint8_t>();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = rgba[i % 4];
    return view;
}

TEST_F(ImageTest, PairsKeepAnOriginalOnlyPastHalfTheLimit) {
    // Eyes 300 x 200 with a limit of 400: wider than 200, so an opaque Rgb8 original of 600 x 200.
    auto pair = keep_original(solid_view(300, 200, {255, 0, 0, 255}), solid_view(300, 200, {0, 0, 255, 255}), false, 400,
                              true, default_still_colour());
    ASSERT_TRUE(pair) << pair.error().text();
    ASSERT_TRUE(pair->original);
    EXPECT_EQ(pair->original->store->width(), 600u);
    EXPECT_EQ(pair->original->store->layout(), OriginalPixelLayout::Rgb8);
    EXPECT_EQ(original_store::read_original_region(*pair->original->store, 299, 0, 2, 1, 1).bytes,
              (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
    EXPECT_EQ(pair->width, 400u);  // each eye fitted within 200 x 400
    EXPECT_EQ(pair->upload->rgba8[0], 255);
    EXPECT_EQ(pair->upload->rgba8[(pair->width - 1) * 4 + 2], 255);

    auto swapped_translucent = keep_original(solid_view(300, 200, {255, 0, 0, 255}), solid_view(300, 200, {0, 0, 255, 10}),
                                             true, 400, true, default_still_colour());
    ASSERT_TRUE(swapped_translucent);
    EXPECT_EQ(swapped_translucent->original->store->layout(), OriginalPixelLayout::Rgba8);
    EXPECT_EQ(original_store::read_original_region(*swapped_translucent->original->store, 0, 0, 1, 1, 1).bytes,
              (std::vector<std::uint8_t>{0, 0, 255, 10}));

    const std::size_t files = tile_files();
    auto small = keep_original(solid_view(200, 400, {1, 2, 3, 255}), solid_view(200, 400, {1, 2, 3, 255}), false, 400, true,
                               default_still_colour());
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->original);
    EXPECT_EQ(tile_files(), files);
}

TEST(KeepOriginal, UnequalAndEmptyViews) {
    const auto mismatch = keep_original(solid_view(30, 20, {}), solid_view(31, 20, {}), false, 400, true, default_still_colour());
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().text(), "stereo views differ in size: main=30x20 second=31x20");
    const auto empty = keep_original(solid_view(0, 20, {}), solid_view(31, 20, {}), false, 400, false, default_still_colour());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "stereo pair has zero per-eye size: main=0x20 second=31x20");
    // Not strict: both brought to 30 x 20 (aspect ratios within 0.5 %, so no crop).
    const auto lenient = keep_original(solid_view(30, 20, {9, 9, 9, 255}), solid_view(31, 20, {9, 9, 9, 255}), false, 400,
                                       false, default_still_colour());
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->width, 60u);
}

TEST(CropFitView, CropsAroundTheCentre) {
    Picture view = make_picture(SourceLayout::Rgba8, 40, 10);
    auto bytes = view.as<std::uint8_t>();
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) bytes[(y * 40 + x) * 4] = x < 10 || x >= 30 ? 0 : 200, bytes[(y * 40 + x) * 4 + 3] = 255;
    const Picture cropped = crop_fit_view(view, 20, 10, true);
    EXPECT_EQ(cropped.width, 20u);
    EXPECT_EQ(cropped.height, 10u);
    EXPECT_EQ(sample8(cropped, 10, 5, 0), 200);
    EXPECT_EQ(sample8(cropped, 0, 5, 0), 200);
}

TEST_F(ImageTest, LargePicturesDecodedWholeKeepTheirOriginalInTheLayoutOfTheirKind) {
    Picture grey = make_picture(SourceLayout::L16, 300, 20);
    grey.as<std::uint16_t>()[299] = 65535;
    auto still = fit_and_keep_original(std::move(grey), 0, 100, default_still_colour());
    ASSERT_TRUE(still);
    ASSERT_TRUE(still->original);
    EXPECT_EQ(still->original->store->layout(), OriginalPixelLayout::Rgba16);
    const auto pixel = original_store::read_original_region(*still->original->store, 299, 0, 1, 1, 1).bytes;
    EXPECT_EQ(pixel, (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C}));

    Picture exact = make_picture(SourceLayout::Rgb8, 100, 100);
    EXPECT_FALSE(fit_and_keep_original(std::move(exact), 0, 100, default_still_colour())->original);
    Picture one_more = make_picture(SourceLayout::La8, 100, 101);
    const auto kept = fit_and_keep_original(std::move(one_more), 0, 100, default_still_colour());
    ASSERT_TRUE(kept->original);
    EXPECT_EQ(kept->original->store->layout(), OriginalPixelLayout::Rgba8);
}

}  // namespace
}  // namespace nuvra::input::image
