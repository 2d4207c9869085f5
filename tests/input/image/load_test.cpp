// The still loaders end to end: which road a picture takes, what falls back to the whole decode,
// the messages the fallbacks log, the sample depth, and the store files left behind (none).
#include <png.h>

#include <random>

#include "image_fixture.h"
#include "input/image/bit_depth/sample_depth.h"
#include "input/image/hdr_rows/hdr_rows.h"
#include "input/image/image.h"
#include "input/image/picture/orientation.h"
#include "picture_writers.h"

namespace nuvra::input::image {
namespace {

using namespace test;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// A Radiance file: the header, then the given scan-line bytes.
std::vector<std::uint8_t> radiance(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> lines) {
    auto bytes = bytes_of("#?RADIANCE\n# made by a test\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n-Y " + std::to_string(height) +
                          " +X " + std::to_string(width) + "\n");
    bytes.insert(bytes.end(), lines.begin(), lines.end());
    return bytes;
}

// An adaptive scan line of `width` pixels whose four components are each one repeat run.
std::vector<std::uint8_t> adaptive_line(std::uint32_t width, std::array<std::uint8_t, 4> rgbe) {
    std::vector<std::uint8_t> line{2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 255)};
    for (std::uint8_t value : rgbe) line.insert(line.end(), {static_cast<std::uint8_t>(128 + width), value});
    return line;
}

TEST_F(ImageTest, ALargeJpegLoadsInRowsWithItsOriginalAndDepth) {
    const auto path = file("wide.jpg");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3000x600", "-frames:v", "1", "-pix_fmt", "yuvj420p", path.string()}));
    auto still = load_still_image(path, 1024);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->original->fitted_width, 1024u);
    EXPECT_EQ(still->original->fitted_height, 204u);
    EXPECT_EQ(still->source_bit_depth, (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_TRUE(logged("image decode (rows): 3000x600 Rgb8"));
    EXPECT_FALSE(logged("image decode (full)"));

    // Within the limit the same file is read whole and keeps no original.
    auto small = load_still_image(path, 4096);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->original);
    EXPECT_EQ(small->width, 3000u);
    EXPECT_TRUE(logged("image decode (full): 3000x600"));
    EXPECT_EQ(tile_files(), 1u);  // the first still's
    still = std::unexpected(ImageDecodeError::zero_dimensions(0, 0));
    EXPECT_EQ(tile_files(), 0u);
}

TEST_F(ImageTest, APictureInsideAnArchiveIsReadWhole) {
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=300x200", "-frames:v", "1", file("page.png").string()}));
    ASSERT_TRUE(run_tool({"zip", "-q", "pages.zip", "page.png"}, file("")));
    auto still = load_still_image(file("pages.zip") / "page.png", 100);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 100u);
    EXPECT_TRUE(still->original);  // 300 x 200 is past the limit: kept from the bytes in memory
    EXPECT_EQ(still->source_bit_depth, (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
}

TEST_F(ImageTest, ATruncatedPngFailsInRowsAndFallsBackToTheWholeDecode) {
    PngSpec spec{.width = 1500, .height = 400, .colour_type = PNG_COLOR_TYPE_RGB, .bit_depth = 8};
    std::mt19937 noise(2);
    for (std::size_t i = 0; i < std::size_t{1500} * 400 * 3; ++i) spec.rows.push_back(static_cast<std::uint8_t>(noise()));
    const auto path = file("cut.png");
    write_png(path, spec);
    auto bytes = read_bytes(path);
    bytes.resize(bytes.size() / 2);
    write_bytes(path, bytes);

    const auto still = load_still_image(path, 1024);
    ASSERT_FALSE(still);
    EXPECT_TRUE(logged("PNG decode in rows failed: unexpected end of file; reading the picture whole instead"));
    EXPECT_EQ(still.error().kind, ImageDecodeError::Kind::Codec);
    EXPECT_TRUE(still.error().may_retry);
    EXPECT_EQ(still.error().text(), "image decode (bytes): PNG decode in rows failed: unexpected end of file");
    EXPECT_EQ(tile_files(), 0u);  // the failed road's store is gone

    // From memory the same picture logs the other wording.
    const auto from_memory = decode_still_image(bytes, 1024);
    ASSERT_FALSE(from_memory);
    EXPECT_TRUE(logged("PNG decode in rows failed: unexpected end of file; decoding the picture whole instead"));
}

TEST_F(ImageTest, ARadianceRunPastTheWidthIsNamed) {
    // Width 8: a literal run of 5, then a repeat run of 4 would end at pixel 9.
    std::vector<std::uint8_t> line{2, 2, 0, 8, 5, 1, 2, 3, 4, 5, 128 + 4, 7};
    auto source = open_hdr_rows(std::make_unique<MemorySource>(radiance(8, 1, line)));
    ASSERT_TRUE(source);
    const auto band = (*source)->next_band();
    ASSERT_FALSE(band);
    EXPECT_EQ(band.error().text(), "a Radiance HDR scan line runs to 9 pixels in a picture 8 wide");

    const auto path = file("run.hdr");
    std::vector<std::uint8_t> lines;
    for (int y = 0; y < 3; ++y) {
        const auto good = adaptive_line(20, {128, 64, 32, 129});
        lines.insert(lines.end(), good.begin(), good.end());
    }
    lines.insert(lines.end(), {2, 2, 0, 20, 129, 1, 128 + 20, 1});  // the red component runs to 21
    write_bytes(path, radiance(20, 4, lines));
    const auto still = load_still_image(path, 10);
    ASSERT_FALSE(still);
    EXPECT_TRUE(logged("a Radiance HDR scan line runs to 21 pixels in a picture 20 wide; reading the picture whole instead"));
    EXPECT_EQ(still.error().text(), "image decode (bytes): a Radiance HDR scan line runs to 21 pixels in a picture 20 wide");
}

TEST_F(ImageTest, RadianceScanLinesDecodeBothCodings) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::vector<std::uint8_t> line;
        std::optional<std::string> error;
        std::vector<float> first_pixel;
    };
    const std::vector<Case> cases = {
        {"adaptive ends at the width", 4, adaptive_line(4, {128, 128, 128, 129}), {}, {1.0f, 1.0f, 1.0f}},
        {"literal of 128", 128,
         [] {
             std::vector<std::uint8_t> l{2, 2, 0, 128};
             for (int c = 0; c < 4; ++c) {
                 l.push_back(128);
                 for (int i = 0; i < 128; ++i) l.push_back(c == 3 ? 130 : static_cast<std::uint8_t>(i));
             }
             return l;
         }(),
         {}, {0.0f, 0.0f, 0.0f}},
        {"marker width ignored", 2, {2, 2, 0, 99, 130, 64, 130, 64, 130, 64, 130, 130}, {}, {1.0f, 1.0f, 1.0f}},
        {"flat 2,2,200", 2, {2, 2, 200, 129, 1, 2, 3, 129}, {}, {2.0f / 128, 2.0f / 128, 200.0f / 128}},
        {"exponent 0 is black", 2, {200, 100, 50, 0, 9, 9, 9, 0}, {}, {0.0f, 0.0f, 0.0f}},
        {"leading run", 3, {1, 1, 1, 5, 0, 0, 0, 0}, "a Radiance HDR scan line starts with a run", {}},
        {"cut short", 4, {2, 2, 0, 4, 132}, "reading a Radiance HDR scan line failed: failed to fill whole buffer", {}},
    };
    for (const Case& c : cases) {
        auto source = open_hdr_rows(std::make_unique<MemorySource>(radiance(c.width, 1, c.line)));
        ASSERT_TRUE(source) << c.name;
        const auto band = (*source)->next_band();
        if (c.error) {
            ASSERT_FALSE(band) << c.name;
            EXPECT_EQ(band.error().text(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(band && *band) << c.name << ": " << (band ? "" : band.error().text());
        const auto& row = std::get<std::vector<float>>((*band)->samples);
        ASSERT_EQ(row.size(), c.width * 3u) << c.name;
        EXPECT_EQ(std::vector<float>(row.begin(), row.begin() + 3), c.first_pixel) << c.name;
    }
    // Old-style markers after a pixel: 1 + 2 x 256 = 513 repeats.
    std::vector<std::uint8_t> flat{10, 20, 30, 128, 1, 1, 1, 1, 1, 1, 1, 2};
    auto source = open_hdr_rows(std::make_unique<MemorySource>(radiance(514, 1, flat)));
    ASSERT_TRUE(source);
    const auto band = (*source)->next_band();
    ASSERT_TRUE(band && *band) << (band ? "" : band.error().text());
    EXPECT_EQ(std::get<std::vector<float>>((*band)->samples)[513 * 3], 10.0f / 256);
}

TEST_F(ImageTest, AnExrLargerThanTheLimitStreamsPaddedIntoItsHalfFloatCopy) {
    ExrSpec spec{.display_max_x = 299, .display_max_y = 199, .data_min_x = 100, .data_min_y = 50, .data_max_x = 199, .data_max_y = 149};
    for (const char* name : {"B", "G", "R"}) spec.channels.push_back({name, 1, std::vector<float>(100 * 100, 2.0f)});
    write_exr(file("window.exr"), spec);
    auto still = load_still_image(file("window.exr"), 150);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_TRUE(logged("image decode (rows): 300x200 Rgb32F"));
    EXPECT_EQ(still->source_bit_depth, (SourceBitDepth{SourceBitDepth::Kind::Float, 16}));
    ASSERT_TRUE(still->upload->rgba_half);
    EXPECT_EQ(still->colour.transfer, colour_code::kTransferScene);
    EXPECT_GE(still->colour.light_levels->max_cll, 200u);  // the filter rings a little above 2.0
    EXPECT_LT(still->colour.light_levels->max_cll, 230u);
    // The store keeps the display window: black (with full alpha) around the data window.
    const auto corner = original_store::read_original_region(*still->original->store, 0, 0, 1, 1, 1);
    EXPECT_EQ(corner.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0x00, 0x3C}));
    const auto inside = original_store::read_original_region(*still->original->store, 150, 100, 1, 1, 1);
    EXPECT_EQ(nuvra::half_to_float(static_cast<std::uint16_t>(inside.bytes[0] | inside.bytes[1] << 8)), 2.0f);
    EXPECT_EQ(nuvra::half_to_float(static_cast<std::uint16_t>(inside.bytes[6] | inside.bytes[7] << 8)), 1.0f);
}

TEST_F(ImageTest, ProbesTellAnEightBitJpegFromAHalfFloatExr) {
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", file("depth.jpg").string()}));
    ExrSpec spec{.display_max_x = 3, .display_max_y = 3, .data_max_x = 3, .data_max_y = 3};
    for (const char* name : {"B", "G", "R"}) spec.channels.push_back({name, 1, std::vector<float>(16, 1.0f)});
    spec.channels.push_back({"A", 2, std::vector<float>(16, 1.0f)});
    write_exr(file("depth.exr"), spec);
    const auto open = [&](const char* name) { return std::unique_ptr<ByteSource>(*open_buffered_file(file(name))); };
    EXPECT_EQ(jpeg_sample_precision(open("depth.jpg")), (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_EQ(exr_sample_depth(open("depth.exr")), (SourceBitDepth{SourceBitDepth::Kind::Float, 16}));
    EXPECT_EQ(jpeg_sample_precision(open("depth.exr")), std::nullopt);
    EXPECT_EQ(exr_sample_depth(open("depth.jpg")), std::nullopt);
    EXPECT_EQ(file_sample_depth(file("depth.jpg")), (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_EQ(probe_sample_format(read_bytes(file("depth.exr"))), (SourceBitDepth{SourceBitDepth::Kind::Float, 16}));
    // PNG headers: a 16-bit grey picture and a 4-bit palette one.
    write_png(file("grey16.png"), {.width = 1, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 16, .rows = {0, 0}});
    write_png(file("palette4.png"), {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 4,
                                     .palette = {0, 0, 0}, .rows = {0}});
    EXPECT_EQ(file_sample_depth(file("grey16.png")), (SourceBitDepth{SourceBitDepth::Kind::Integer, 16}));
    EXPECT_EQ(file_sample_depth(file("palette4.png")), (SourceBitDepth{SourceBitDepth::Kind::Palette, 4}));
    write_bytes(file("x.hdr"), radiance(1, 1, {1, 2, 3, 4}));
    EXPECT_EQ(file_sample_depth(file("x.hdr")).kind, SourceBitDepth::Kind::Rgbe);
    EXPECT_EQ(file_sample_depth(file("missing")).kind, SourceBitDepth::Kind::None);
}

TEST_F(ImageTest, TheJpegMarkerWalk) {
    const auto probe = [](std::vector<std::uint8_t> bytes) {
        return jpeg_sample_precision(std::make_unique<MemorySource>(std::span<const std::uint8_t>(bytes)));
    };
    std::vector<std::uint8_t> long_segment{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF};  // 65,533 bytes of payload
    long_segment.resize(long_segment.size() + 65533, 0x11);
    long_segment.insert(long_segment.end(), {0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08});
    EXPECT_EQ(probe(long_segment), (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_EQ(probe({0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x11, 0x0C}), (SourceBitDepth{SourceBitDepth::Kind::Integer, 12}));
    EXPECT_EQ(probe({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC2, 0x00, 0x11, 0x08}), (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_EQ(probe({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x11, 0x08}), std::nullopt);
    EXPECT_EQ(probe({0xFF, 0xD8, 0x12, 0xC0}), std::nullopt);
    EXPECT_EQ(probe({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}), std::nullopt);
}

// A JPEG's bytes with an Exif segment holding Orientation `value` inserted after SOI.
std::vector<std::uint8_t> with_exif_orientation(const std::vector<std::uint8_t>& jpeg, std::uint16_t value, bool big_endian) {
    std::vector<std::uint8_t> tiff = big_endian ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                                                            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0}
                                                : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                                                            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    std::vector<std::uint8_t> out{jpeg.begin(), jpeg.begin() + 2};
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST_F(ImageTest, ExifOrientationTurnsTheFittedCopy) {
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=600x400", "-frames:v", "1", file("plain.jpg").string()}));
    const auto jpeg = read_bytes(file("plain.jpg"));
    EXPECT_EQ(jpeg_exif_orientation(jpeg), kNoOrientation);
    for (auto [exif, code] : {std::pair<std::uint16_t, int>{1, 0}, {6, 1}, {3, 2}, {8, 3}, {2, 4}, {4, 5}, {5, 6}, {7, 7}, {0, 255}, {9, 255}}) {
        EXPECT_EQ(jpeg_exif_orientation(with_exif_orientation(jpeg, exif, false)), code) << exif;
        EXPECT_EQ(jpeg_exif_orientation(with_exif_orientation(jpeg, exif, true)), code) << exif;
    }
    // 600 x 400 stored, orientation 6: 400 x 600 upright, fitted within 409 to 272 x 409.
    const auto turned = with_exif_orientation(jpeg, 6, false);
    for (std::uint32_t limit : {409u, 1000u}) {
        auto still = decode_still_image(turned, limit);
        ASSERT_TRUE(still) << still.error().text();
        EXPECT_EQ(still->upload->width, limit == 409 ? 272u : 400u);
        EXPECT_EQ(still->upload->height, limit == 409 ? 410u : 600u);
    }
}

}  // namespace
}  // namespace nuvra::input::image
