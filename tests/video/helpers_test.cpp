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
    ASSERT_TRUE(backend.error().bluray());
    EXPECT_EQ(backend.error().text(), bluray_error_text(*backend.error().bluray()));
    EXPECT_LE(static_cast<int>(*backend.error().bluray()), static_cast<int>(BlurayError::NoPlayableTitles));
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

}  // namespace
}  // namespace nuvra::video
