// JPEG pictures streamed in rows into a fitted copy and the originals store, against libjpeg's
// own full decode of the same files (made by ffmpeg and ImageMagick at test time).
#include <turbojpeg.h>

#include "image_fixture.h"
#include "input/image/decoder/decoder.h"
#include "input/image/image.h"
#include "input/image/jpeg_rows/jpeg_rows.h"
#include "input/original_store/original_store.h"

namespace nuvra::input::image {
namespace {

using namespace test;

// The whole picture as 8-bit RGB through TurboJPEG (libjpeg-turbo's own API).
struct FullDecode {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> pixel(int x, int y) const {
        const auto at = rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3;
        return {at, at + 3};
    }
};

FullDecode turbojpeg_decode(const std::vector<std::uint8_t>& jpeg) {
    FullDecode out;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &out.width, &out.height, &subsampling, &colourspace);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    tjDecompress2(handle, jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0);
    tjDestroy(handle);
    return out;
}

std::vector<std::uint8_t> store_pixel(const DecodedStill& still, std::uint32_t x, std::uint32_t y) {
    return original_store::read_original_region(*still.original->store, x, y, 1, 1, 1).bytes;
}

RowResult<DecodedStill> decode_file(const std::filesystem::path& path, PictureOrientation orientation,
                                    std::uint32_t fit_limit) {
    auto source = open_jpeg_rows_file(path);
    if (!source) return std::unexpected(source.error());
    if (!*source) return std::unexpected(RowReadError::wrap(ImageDecodeError::codec_error("test", CodecFailure::Unsupported, "declined")));
    return decode_rows_fitted(std::move(*source), orientation, fit_limit, default_still_colour(),
                              std::chrono::steady_clock::now());
}

TEST_F(ImageTest, ALargeJpegIsFittedWhileTheStoreKeepsEverySourcePixel) {
    const auto path = file("large.jpg");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=10000x5000", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                            "-q:v", "3", path.string()}));
    auto still = decode_file(path, 0, 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 4096u);
    EXPECT_EQ(still->height, 2048u);
    ASSERT_TRUE(still->original);
    EXPECT_EQ(still->original->store->width(), 10000u);
    EXPECT_EQ(still->original->store->height(), 5000u);
    EXPECT_EQ(still->original->fitted_width, 4096u);
    EXPECT_EQ(still->original->fitted_height, 2048u);
    EXPECT_EQ(tile_files(), 1u);

    const FullDecode reference = turbojpeg_decode(read_bytes(path));
    for (auto [x, y] : {std::pair{299, 299}, {0, 0}, {9999, 4999}, {5000, 2600}})
        EXPECT_EQ(store_pixel(*still, x, y), reference.pixel(x, y)) << x << "," << y;
    // The fitted copy shows the same picture: its pixel near a source point is close to it.
    const auto& rgba = still->upload->rgba8;
    for (auto [fx, fy] : {std::pair{100, 100}, {2000, 1000}}) {
        const auto source = reference.pixel(static_cast<int>(fx * 10000 / 4096), static_cast<int>(fy * 5000 / 2048));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[(static_cast<std::size_t>(fy) * 4096 + static_cast<std::size_t>(fx)) * 4 + static_cast<std::size_t>(c)], source[c], 40) << fx << "," << fy;
    }
    EXPECT_TRUE(logged("image decode (rows): 10000x5000 Rgb8 in ")) << "no rows line";
    EXPECT_TRUE(logged("fitted to 4096x2048 on the way"));

    still = std::unexpected(RowReadError::exr_coverage());  // drops the picture and its store
    EXPECT_EQ(tile_files(), 0u);
}

TEST_F(ImageTest, TurnedJpegsAreFittedAndStoredUpright) {
    const auto path = file("turned.jpg");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=600x400", "-frames:v", "1", "-pix_fmt", "yuvj444p",
                            "-q:v", "2", path.string()}));
    auto still = decode_file(path, 6, 409);
    ASSERT_TRUE(still) << still.error().text();
    // 600 x 400 stands up as 400 x 600 and fits 409 as 272 x 409, padded to even sides.
    EXPECT_EQ(still->original->fitted_width, 272u);
    EXPECT_EQ(still->original->fitted_height, 409u);
    EXPECT_EQ(still->width, 272u);
    EXPECT_EQ(still->height, 410u);
    EXPECT_EQ(still->original->store->width(), 400u);
    EXPECT_EQ(still->original->store->height(), 600u);
    // Orientation 6: stored pixel (n, r) stands at (r, n).
    const FullDecode reference = turbojpeg_decode(read_bytes(path));
    for (auto [n, r] : {std::pair{17, 301}, {599, 0}, {0, 399}})
        EXPECT_EQ(store_pixel(*still, r, n), reference.pixel(n, r)) << n << "," << r;
}

TEST_F(ImageTest, CmykJpegsAreMultipliedOutToRgb) {
    std::vector<std::uint8_t> rgb(6);
    cmyk_to_rgb(std::vector<std::uint8_t>{255, 255, 255, 255, 255, 0, 128, 128}, rgb);
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 255, 255, 128, 0, 64}));

    const auto path = file("cmyk.jpg");
    ASSERT_TRUE(run_tool({"convert", "-size", "96x64", "xc:red", "-colorspace", "CMYK", "-quality", "100", path.string()}));
    auto still = decode_file(path, 0, 32);
    ASSERT_TRUE(still) << still.error().text();
    const auto& rgba = still->upload->rgba8;
    EXPECT_GT(rgba[0], 230);
    EXPECT_LT(rgba[1], 25);
    EXPECT_LT(rgba[2], 25);
}

TEST_F(ImageTest, ATruncatedJpegDecodesWithItsFirstWarningLoggedOnce) {
    const auto path = file("cut.jpg");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                            path.string()}));
    auto bytes = read_bytes(path);
    bytes.resize(bytes.size() / 2);
    write_bytes(path, bytes);
    auto still = decode_file(path, 0, 100);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(count_logged("image decode (rows): Premature end of JPEG file"), 1u);
}

// A small JPEG whose frame header is rewritten to claim a far larger picture: beyond what its
// bytes can hold it is refused at the header, before any store is reserved; within that, the
// data ends early, and for a picture that large this is an error, not seconds of grey rows.
TEST_F(ImageTest, AJpegClaimingMorePixelsThanItsDataIsRefused) {
    const auto source = file("small.jpg");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                            "-q:v", "2", source.string()}));
    const auto claiming = [&](std::uint16_t width, std::uint16_t height, const char* name) {
        auto bytes = read_bytes(source);
        for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
                bytes[i + 5] = static_cast<std::uint8_t>(height >> 8), bytes[i + 6] = static_cast<std::uint8_t>(height);
                bytes[i + 7] = static_cast<std::uint8_t>(width >> 8), bytes[i + 8] = static_cast<std::uint8_t>(width);
                break;
            }
        const auto path = file(name);
        write_bytes(path, bytes);
        return path;
    };
    const auto huge = claiming(65500, 65500, "huge.jpg");
    const auto header = read_picture_header_file(huge, "image decoder init");
    ASSERT_FALSE(header);
    EXPECT_NE(header.error().text().find("the picture claims 65500x65500 pixels, more than its"), std::string::npos)
        << header.error().text();
    const auto whole = decode_still_image(read_bytes(huge), 4096);
    ASSERT_FALSE(whole);

    const auto large = claiming(9000, 8000, "large.jpg");
    ASSERT_TRUE(read_picture_header_file(large, "image decoder init"));
    const auto still = decode_file(large, 0, 4096);
    ASSERT_FALSE(still);
    EXPECT_NE(still.error().text().find("the data ends after about"), std::string::npos) << still.error().text();
}

TEST_F(ImageTest, JpegOpeningFailuresNameTheirStep) {
    const auto missing = open_jpeg_rows_file(file("missing.jpg"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "libjpeg header read failed: the file could not be opened");

    const std::vector<std::uint8_t> not_jpeg{0xFF, 0xD8, 0x00, 0x01, 0x02};
    const auto broken = open_jpeg_rows_memory(not_jpeg);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("libjpeg header read failed: ")) << broken.error().text();
}

}  // namespace
}  // namespace nuvra::input::image
