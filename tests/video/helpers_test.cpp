#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/temp_dir.h"
#include "video/bluray.h"
#include "video/geometry.h"
#include "video/mvc.h"

namespace nuvra::video {
namespace {

TEST(BlurayTest, FolderWithoutADiscKeepsTheBlurayKind) {
    test::TempDir dir;
    auto records = bluray_open_disc(dir.path() / "missing");
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error(), BlurayError::CannotOpenDisc);

    std::filesystem::create_directories(dir.path() / "BDMV");
    std::ofstream(dir.path() / "BDMV" / "index.bdmv", std::ios::binary) << "INDX0200garbage";
    auto backend = open_disc_or_stream_backend(SourceOpener{.request = {.locator = dir.path().string()}});
    ASSERT_FALSE(backend);
    EXPECT_EQ(backend.error().kind, VideoOpenErrorKind::Bluray);
    ASSERT_TRUE(backend.error().bluray);
    EXPECT_EQ(backend.error().message, bluray_error_text(*backend.error().bluray));
    EXPECT_LE(static_cast<int>(*backend.error().bluray), static_cast<int>(BlurayError::NoPlayableTitles));
    EXPECT_EQ(std::string(bluray_error_text(BlurayError::CannotBridgeStream)),
              "could not bridge the Blu-ray stream into libavformat");
}

TEST(BlurayTest, PathThatLibblurayCannotTakeIsKindZero) {
    auto records = bluray_open_disc(std::filesystem::path(std::string("disc\0name", 9)));
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error(), BlurayError::PathNotRepresentable);
}

TEST(DecoderBackendTest, WorkerOverrideAcceptsOneTo128PerThread) {
    set_decoder_worker_override(8);
    EXPECT_EQ(decoder_worker_override(), 8);
    set_decoder_worker_override(129);
    EXPECT_FALSE(decoder_worker_override());
    set_decoder_worker_override(4);
    std::thread([] { EXPECT_FALSE(decoder_worker_override()); }).join();
    set_decoder_worker_override(std::nullopt);
}

TEST(GeometryTest, DisplaySizeForAspect) {
    struct Case { std::uint32_t num, den, w, h; DisplaySize expected; };
    const Case cases[] = {
        {1, 1, 1920, 1080, {1920, 1080}},     {4, 3, 1440, 1080, {1920, 1080}},
        {1, 2, 1920, 540, {1920, 1080}},      {10, 11, 720, 576, {720, 634}},
        {2, 1, 0, 1080, {0, 1080}},           {4294967295u, 1, 2, 1, {4294967295u, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_size_for_aspect(c.num, c.den, c.w, c.h), c.expected) << c.num << ":" << c.den;
    }
}

TEST(GeometryTest, PrimariesConversion) {
    const Primaries bt709{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    const Primaries bt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
    const Primaries dci_p3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351};
    auto identity = primaries_conversion_matrix(bt709, bt709);
    ASSERT_TRUE(identity);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((*identity)[i], i % 4 == 0 ? 1.0 : 0.0, 1e-9);
    // The well-known BT.709 → BT.2020 matrix.
    auto to_2020 = primaries_conversion_matrix(bt709, bt2020);
    ASSERT_TRUE(to_2020);
    const double expected[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195, 0.0114, 0.0164, 0.0880, 0.8956};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((*to_2020)[i], expected[i], 2e-4);
    // Different whites: white still maps to white.
    auto from_p3 = primaries_conversion_matrix(dci_p3, bt709);
    ASSERT_TRUE(from_p3);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR((*from_p3)[r * 3] + (*from_p3)[r * 3 + 1] + (*from_p3)[r * 3 + 2], 1.0, 2e-3);
    EXPECT_FALSE(primaries_conversion_matrix(Primaries{0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3127, 0.329}, bt709));
}

}  // namespace
}  // namespace nuvra::video
