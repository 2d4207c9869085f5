// The format row sources: the bands each delivers for pictures written by the libraries' own
// writers, and how damaged data ends them.
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "image_fixture.h"
#include "input/image/decoder/decoder.h"
#include "input/image/exr_rows/exr_rows.h"
#include "input/image/png_rows/png_rows.h"
#include "input/image/tiff_rows/tiff_rows.h"
#include "picture_writers.h"

namespace nuvra::input::image {
namespace {

using namespace test;

std::unique_ptr<ByteSource> file_source(const std::filesystem::path& path) {
    auto file = open_buffered_file(path);
    if (!file) throw std::runtime_error(file.error().text());
    return std::move(*file);
}

// Every band of a source, each as its sample count and kind.
struct Bands {
    std::vector<std::size_t> sizes;
    SampleBuffer all;
};

Bands read_bands(RowSource& source) {
    Bands bands;
    bands.all = make_picture(source.layout(), 0, 0).samples;
    while (true) {
        auto band = source.next_band();
        if (!band) throw std::runtime_error(band.error().text());
        if (!*band) break;
        bands.sizes.push_back(sample_count((*band)->samples));
        std::visit(
            [&](auto& all) {
                using T = typename std::decay_t<decltype(all)>::value_type;
                const auto& v = std::get<std::vector<T>>((*band)->samples);
                all.insert(all.end(), v.begin(), v.end());
            },
            bands.all);
    }
    return bands;
}

TEST_F(ImageTest, PngRowsArriveInTheExpandedLayout) {
    struct Case {
        const char* name;
        PngSpec spec;
        SourceLayout layout;
        std::vector<int> first_samples;
    };
    const std::vector<Case> cases = {
        {"rgb16", {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_RGB, .bit_depth = 16,
                   .rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 1, 0, 2, 0, 3}},
         SourceLayout::Rgb16, {0x1234, 0x5678, 0x9ABC, 1, 2, 3}},
        {"grey-alpha8", {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 8,
                         .rows = {10, 20, 30, 40}},
         SourceLayout::La8, {10, 20, 30, 40}},
        {"palette-trns", {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 8,
                          .palette = {255, 0, 0, 0, 0, 255}, .transparency = {128}, .rows = {0, 1}},
         SourceLayout::Rgba8, {255, 0, 0, 128, 0, 0, 255, 255}},
        {"palette", {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 8,
                     .palette = {255, 0, 0, 0, 0, 255}, .rows = {1, 0}},
         SourceLayout::Rgb8, {0, 0, 255, 255, 0, 0}},
        {"grey1", {.width = 8, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1, .rows = {0b10100000}},
         SourceLayout::L8, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"one-pixel", {.width = 1, .height = 1, .colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .bit_depth = 8, .rows = {1, 2, 3, 4}},
         SourceLayout::Rgba8, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const auto path = file(std::string(c.name) + ".png");
        write_png(path, c.spec);
        auto png = PngRowSource::open(file_source(path), kMaxPictureSide);
        ASSERT_TRUE(png) << c.name << ": " << png.error().text();
        EXPECT_EQ((*png)->layout(), c.layout) << c.name;
        const Bands bands = read_bands(**png);
        EXPECT_EQ(bands.sizes.size(), c.spec.height) << c.name;  // one row a message
        std::vector<int> samples;
        std::visit([&](const auto& v) { samples.assign(v.begin(), v.end()); }, bands.all);
        EXPECT_EQ(samples, c.first_samples) << c.name;
    }
}

TEST_F(ImageTest, APngCutShortEndsItsRowsWithThePngError) {
    PngSpec spec{.width = 300, .height = 200, .colour_type = PNG_COLOR_TYPE_RGB, .bit_depth = 8};
    std::mt19937 noise(1);  // incompressible, so libpng writes many image data chunks
    for (std::size_t i = 0; i < std::size_t{300} * 200 * 3; ++i) spec.rows.push_back(static_cast<std::uint8_t>(noise()));
    const auto path = file("cut.png");
    write_png(path, spec);
    auto bytes = read_bytes(path);
    bytes.resize(bytes.size() * 2 / 3);
    write_bytes(path, bytes);
    auto png = PngRowSource::open(file_source(path), kMaxPictureSide);
    ASSERT_TRUE(png);
    std::uint32_t rows = 0;
    RowResult<std::optional<RowMessage>> band;
    while ((band = (*png)->next_band()) && *band) ++rows;
    ASSERT_FALSE(band);
    EXPECT_TRUE(band.error().text().starts_with("PNG decode in rows failed: ")) << band.error().text();
    EXPECT_GT(rows, 50u) << band.error().text();
    EXPECT_LT(rows, 200u);
}

// A 66-byte PNG claiming 2147483647 x 2147483647: its header is refused under the side limit
// before libpng sizes (and zeroes) its row buffers of gigabytes. The child process may map only
// 4 GiB more, which such buffers do not fit in.
TEST_F(ImageTest, APngClaimingAHugeSizeIsRefusedBeforeItsRowBuffers) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(n >> shift));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
    };
    chunk("IHDR", {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 8, 6, 0, 0, 0});
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process maps already, and 4 GiB more.
        std::uint64_t pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const std::uint64_t bytes_mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{bytes_mapped + (std::uint64_t{4} << 30), bytes_mapped + (std::uint64_t{4} << 30)};
        setrlimit(RLIMIT_AS, &limit);
        const auto header = read_picture_header(bytes, "image decoder init");
        const bool refused = !header && header.error().text().find("beyond the limit of 200000 pixels a side") != std::string::npos;
        auto png = PngRowSource::open(std::make_unique<MemorySource>(bytes), kMaxPictureSide);
        const bool rows_refused = !png && png.error().text().find("beyond the limit") != std::string::npos;
        if (!refused) std::fprintf(stderr, "header: %s\n", header ? "read" : header.error().text().c_str());
        if (!rows_refused) std::fprintf(stderr, "rows: %s\n", png ? "opened" : png.error().text().c_str());
        _exit(refused && rows_refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(ImageTest, AnInterlacedPngDecodesWholeToTheSamePixels) {
    PngSpec spec{.width = 37, .height = 23, .colour_type = PNG_COLOR_TYPE_RGB, .bit_depth = 8};
    for (std::size_t i = 0; i < std::size_t{37} * 23 * 3; ++i) spec.rows.push_back(static_cast<std::uint8_t>(i * 7));
    write_png(file("plain.png"), spec);
    spec.interlaced = true;
    write_png(file("interlaced.png"), spec);
    const auto plain = decode_picture_whole(read_bytes(file("plain.png")), "test");
    const auto interlaced = decode_picture_whole(read_bytes(file("interlaced.png")), "test");
    ASSERT_TRUE(plain && interlaced);
    EXPECT_EQ(interlaced->picture.as<std::uint8_t>().size(), spec.rows.size());
    EXPECT_TRUE(std::ranges::equal(interlaced->picture.as<std::uint8_t>(), spec.rows));
    EXPECT_TRUE(std::ranges::equal(plain->picture.as<std::uint8_t>(), spec.rows));
}

std::vector<std::uint8_t> numbered_pixels(std::size_t count) {
    std::vector<std::uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
    return pixels;
}

TEST_F(ImageTest, TiffStripsAreBandsAndTileRowsArePlacedSideBySide) {
    {
        const TiffSpec spec{.width = 50, .height = 100, .samples_per_pixel = 3, .rows_per_strip = 16,
                            .pixels = numbered_pixels(50 * 100 * 3)};
        write_tiff(file("strips.tif"), spec);
        auto tiff = open_tiff_rows(file_source(file("strips.tif")));
        ASSERT_TRUE(tiff && *tiff);
        const Bands bands = read_bands(**tiff);
        EXPECT_EQ(bands.sizes, (std::vector<std::size_t>{2400, 2400, 2400, 2400, 2400, 2400, 600}));
        EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bands.all), spec.pixels);
    }
    {
        const TiffSpec spec{.width = 300, .height = 300, .samples_per_pixel = 4, .tile_width = 256, .tile_height = 256,
                            .pixels = numbered_pixels(300 * 300 * 4)};
        write_tiff(file("tiles.tif"), spec);
        auto tiff = open_tiff_rows(file_source(file("tiles.tif")));
        ASSERT_TRUE(tiff && *tiff);
        EXPECT_EQ((*tiff)->layout(), SourceLayout::Rgba8);
        const Bands bands = read_bands(**tiff);
        EXPECT_EQ(bands.sizes, (std::vector<std::size_t>{300 * 256 * 4, 300 * 44 * 4}));
        EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bands.all), spec.pixels);
    }
}

TEST_F(ImageTest, SixteenBitTiffsKeepTheirSamplesAndPlanarOnesAreDecodedWhole) {
    std::vector<std::uint8_t> pixels(20 * 10 * 3 * 2);
    for (std::size_t i = 0; i < pixels.size() / 2; ++i) {
        const auto value = static_cast<std::uint16_t>(i * 300);
        std::memcpy(pixels.data() + i * 2, &value, 2);
    }
    write_tiff(file("rgb16.tif"), {.width = 20, .height = 10, .bits_per_sample = 16, .rows_per_strip = 4, .pixels = pixels});
    auto tiff = open_tiff_rows(file_source(file("rgb16.tif")));
    ASSERT_TRUE(tiff && *tiff);
    EXPECT_EQ((*tiff)->layout(), SourceLayout::Rgb16);
    const Bands bands = read_bands(**tiff);
    const auto& samples = std::get<std::vector<std::uint16_t>>(bands.all);
    ASSERT_EQ(samples.size(), 600u);
    EXPECT_EQ(samples[7], 2100);

    write_tiff(file("planar.tif"), {.width = 20, .height = 10, .planar = true, .pixels = numbered_pixels(20 * 10 * 3)});
    auto planar = open_tiff_rows(file_source(file("planar.tif")));
    ASSERT_TRUE(planar);
    EXPECT_EQ(*planar, nullptr);  // declined
    const auto whole = decode_picture_whole(read_bytes(file("planar.tif")), "test");
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->picture.layout, SourceLayout::Rgba8);
    EXPECT_EQ(sample8(whole->picture, 3, 2, 1), static_cast<int>(((2 * 20 + 3) * 3 + 1) % 251));
}

std::vector<float> ramp(std::size_t count, float scale) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(i) * scale;
    return values;
}

TEST_F(ImageTest, AnExrDataWindowInsideTheDisplayWindowIsPaddedWithZeros) {
    // Display 0..99 x 0..79; data 10..49 x 20..59 (40 x 40).
    ExrSpec spec{.display_max_x = 99, .display_max_y = 79, .data_min_x = 10, .data_min_y = 20, .data_max_x = 49, .data_max_y = 59};
    spec.channels = {{"B", 1, std::vector<float>(1600, 0.25f)}, {"G", 1, std::vector<float>(1600, 0.5f)},
                     {"R", 2, ramp(1600, 1.0f)}, {"Z", 2, std::vector<float>(1600, 9.0f)}};
    write_exr(file("inside.exr"), spec);
    auto exr = open_exr_rows(file_source(file("inside.exr")));
    ASSERT_TRUE(exr) << exr.error().text();
    ASSERT_TRUE(*exr);
    EXPECT_EQ((*exr)->layout(), SourceLayout::Rgb32F);  // no A; Z is skipped
    EXPECT_EQ((*exr)->width(), 100u);
    EXPECT_EQ((*exr)->height(), 80u);
    const Bands bands = read_bands(**exr);
    EXPECT_EQ(bands.sizes.front(), 20u * 100 * 3);  // the rows above the data window: zeros, at most 64 a message
    for (std::size_t size : bands.sizes) EXPECT_LE(size, 64u * 100 * 3);
    const auto& samples = std::get<std::vector<float>>(bands.all);
    ASSERT_EQ(samples.size(), 100u * 80 * 3);
    const auto at = [&](int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * 100 + x) * 3 + c]; };
    EXPECT_EQ(at(5, 5, 0), 0.0f);
    EXPECT_EQ(at(9, 30, 1), 0.0f);
    EXPECT_EQ(at(50, 30, 1), 0.0f);
    EXPECT_EQ(at(20, 70, 2), 0.0f);
    EXPECT_EQ(at(10, 20, 0), 0.0f);
    EXPECT_EQ(at(11, 20, 0), 1.0f);
    EXPECT_EQ(at(49, 59, 0), 1599.0f);
    EXPECT_EQ(at(30, 40, 1), 0.5f);
    EXPECT_EQ(at(30, 40, 2), 0.25f);
}

TEST_F(ImageTest, ExrTilesWindowsAndChannelsTakeTheirRoads) {
    // Tiled, with alpha and an unsigned channel, data window larger than the display window.
    ExrSpec spec{.display_min_x = 2, .display_min_y = 3, .display_max_x = 41, .display_max_y = 36,
                 .data_min_x = 0, .data_min_y = 0, .data_max_x = 49, .data_max_y = 39, .tile_size = 16};
    spec.channels = {{"A", 1, std::vector<float>(2000, 1.0f)}, {"B", 0, ramp(2000, 1.0f)},
                     {"G", 1, std::vector<float>(2000, 0.5f)}, {"R", 2, std::vector<float>(2000, 3.0f)}};
    write_exr(file("tiled.exr"), spec);
    auto exr = open_exr_rows(file_source(file("tiled.exr")));
    ASSERT_TRUE(exr && *exr) << (exr ? "declined" : exr.error().text());
    EXPECT_EQ((*exr)->layout(), SourceLayout::Rgba32F);
    const Bands bands = read_bands(**exr);
    const auto& samples = std::get<std::vector<float>>(bands.all);
    ASSERT_EQ(samples.size(), 40u * 34 * 4);
    // Display (0, 0) is data (2, 3): the unsigned channel's value 3 x 50 + 2 arrives unscaled.
    EXPECT_EQ(samples[2], 152.0f);
    EXPECT_EQ(samples[(33 * 40 + 39) * 4 + 2], static_cast<float>(36 * 50 + 41));
    EXPECT_EQ(samples[(33 * 40 + 39) * 4 + 3], 1.0f);

    ExrSpec luminance{.display_max_x = 7, .display_max_y = 7, .data_max_x = 7, .data_max_y = 7};
    luminance.channels = {{"Y", 1, std::vector<float>(64, 0.5f)}};
    write_exr(file("y.exr"), luminance);
    auto declined = open_exr_rows(file_source(file("y.exr")));
    ASSERT_TRUE(declined);
    EXPECT_EQ(*declined, nullptr);
    const auto whole = decode_picture_whole(read_bytes(file("y.exr")), "test");
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_NEAR(whole->picture.as<float>()[0], 0.5f, 1e-3);

    ExrSpec falling = luminance;
    falling.channels = {{"B", 1, std::vector<float>(64)}, {"G", 1, std::vector<float>(64)}, {"R", 1, std::vector<float>(64)}};
    falling.decreasing_y = true;
    write_exr(file("falling.exr"), falling);
    auto falling_rows = open_exr_rows(file_source(file("falling.exr")));
    ASSERT_TRUE(falling_rows);
    EXPECT_EQ(*falling_rows, nullptr);
}

TEST_F(ImageTest, ReadHalfLe) {
    const std::vector<std::uint8_t> bytes{0x00, 0x3C, 0x00, 0x7C, 0x01, 0x00};
    EXPECT_EQ(read_half_le(bytes, 0), 1.0f);
    EXPECT_EQ(read_half_le(bytes, 2), std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_half_le(bytes, 4), std::ldexp(1.0f, -24));
    EXPECT_EQ(read_half_le(bytes, 5), std::nullopt);
    EXPECT_EQ(read_half_le(bytes, SIZE_MAX - 1), std::nullopt);
}

}  // namespace
}  // namespace nuvra::input::image
