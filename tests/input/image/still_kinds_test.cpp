// The loader's other still kinds, on files made at test time: two-file stereo pairs and
// multi-picture JPEGs (side by side, with the convergence the camera recorded), HEIF, SVG,
// animated GIF, and a RAW-named file that is really a JPEG.
#include <cmath>

#include "image_fixture.h"
#include "input/image/animated/animated.h"
#include "input/image/gain_map/metadata.h"
#include "input/image/image.h"
#include "input/image/mpf/mpf.h"
#include "input/image/raw/raw.h"
#include "input/image/stereo_pair/stereo_pair.h"
#include "input/image/svg/svg.h"
#include "support/mpo_writer.h"

namespace nuvra::input::image {
namespace {

using namespace test;
using nuvra::test::make_mpo;
using nuvra::test::MpfPicture;
using nuvra::test::put16;
using nuvra::test::put32;

// A one-colour baseline JPEG of the given size.
std::filesystem::path solid_jpeg(const std::filesystem::path& path, const std::string& colour, int width, int height) {
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=" + std::to_string(width) + "x" + std::to_string(height),
                            "-frames:v", "1", "-pix_fmt", "yuvj444p", path.string()}));
    return path;
}

// The 8-bit pixel (x, y) of a decoded still.
std::array<int, 3> pixel(const DecodedStill& still, std::uint32_t x, std::uint32_t y) {
    const auto& rgba = still.upload->rgba8;
    const std::size_t at = (std::size_t{y} * still.upload->width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

TEST_F(ImageTest, EyeTokensOfFileStems) {
    struct Case { std::string_view stem; bool found; std::string_view prefix; Eye eye; };
    const Case cases[] = {
        {"Beach_LEFT", true, "Beach_", Eye::Left}, {"beach-Right", true, "beach-", Eye::Right},
        {"beach.r", true, "beach.", Eye::Right},   {"photo R", true, "photo ", Eye::Right},
        {"_left", true, "_", Eye::Left},           {"left", false, "", Eye::Left},
        {"right", false, "", Eye::Left},           {"l", false, "", Eye::Left},
        {"beachleft", false, "", Eye::Left},       {"beach+left", false, "", Eye::Left},
        {"photol", false, "", Eye::Left},          {"photo_lft", false, "", Eye::Left},
        {"caf\xC3\xA9left", false, "", Eye::Left},
    };
    for (const auto& c : cases) {
        const auto eye = stereo_pair_eye_from_name(c.stem);
        ASSERT_EQ(eye.has_value(), c.found) << c.stem;
        if (!eye) continue;
        EXPECT_EQ(eye->stem, c.prefix) << c.stem;
        EXPECT_EQ(eye->eye, c.eye) << c.stem;
    }
    EXPECT_EQ(stereo_pair_partner("/p/IMG_LEFT.jpg")->path, "/p/IMG_RIGHT.jpg");
    EXPECT_EQ(stereo_pair_partner("/p/Shot_Left.png")->path, "/p/Shot_Right.png");
    EXPECT_EQ(stereo_pair_partner("/p/photo-r.jpg")->path, "/p/photo-l.jpg");
}

TEST_F(ImageTest, TwoFilesOfAPairOpenAsOneSideBySideStill) {
    solid_jpeg(file("photo-l.jpg"), "red", 64, 48);
    solid_jpeg(file("photo-r.jpg"), "blue", 64, 48);
    for (const auto* picked : {"photo-l.jpg", "photo-r.jpg"}) {
        StillSideInfo side;
        auto still = load_still_image(file(picked), 4096, &side);
        ASSERT_TRUE(still) << still.error().text();
        EXPECT_EQ(still->width, 128u);
        EXPECT_EQ(still->height, 48u);
        EXPECT_GT(pixel(*still, 10, 10)[0], 200);   // left eye red whichever file was picked
        EXPECT_GT(pixel(*still, 100, 10)[2], 200);  // right eye blue
        EXPECT_TRUE(side.views_side_by_side);
        EXPECT_TRUE(side.pair_from_two_files);
    }
    EXPECT_EQ(count_logged("stereo pair: composed"), 2u);

    // Without its partner a file opens alone, silently; a partner that is no picture makes the
    // pair fail with a warning and the picked file open alone.
    solid_jpeg(file("alone_left.jpg"), "red", 64, 48);
    StillSideInfo side;
    auto alone = load_still_image(file("alone_left.jpg"), 4096, &side);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width, 64u);
    EXPECT_FALSE(side.views_side_by_side);
    write_bytes(file("alone_right.jpg"), {'n', 'o', 't'});
    alone = load_still_image(file("alone_left.jpg"), 4096, &side);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width, 64u);
    EXPECT_TRUE(logged("stereo pair: compose failed"));
}

TEST_F(ImageTest, AMultiPictureIndexIsReadWithItsChecks) {
    const auto first = read_bytes(solid_jpeg(file("a.jpg"), "red", 32, 16));
    const auto second = read_bytes(solid_jpeg(file("b.jpg"), "blue", 32, 16));
    for (bool big_endian : {false, true}) {
        const auto mpo = make_mpo(first, {{second}}, 2, big_endian);
        const auto index = read_mpf_index(mpo);
        ASSERT_TRUE(index) << big_endian;
        EXPECT_EQ(index->second_view, 1u);
        ASSERT_EQ(index->pictures.size(), 2u);
        EXPECT_EQ(index->pictures[1], (ByteRange{mpo.size() - second.size(), second.size()}));
        EXPECT_EQ(index->type_codes, (std::vector<std::uint32_t>{0x030000, 0x020002}));
        ASSERT_TRUE(index->convergence_shift);
        EXPECT_NEAR(*index->convergence_shift, 0.017455, 1e-5);
    }
    // A thumbnail first, then the disparity view.
    auto index = read_mpf_index(make_mpo(first, {{second, 0x010001}, {second}}, std::nullopt));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->second_view, 2u);
    EXPECT_FALSE(index->convergence_shift);
    index = read_mpf_index(make_mpo(first, {{second, 0x010001}}, std::nullopt));
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->second_view);
    EXPECT_EQ(index->pictures.size(), 2u);
    // Picture counts out of range, and an entry running past the end of the file.
    EXPECT_FALSE(read_mpf_index(make_mpo(first, {{second}}, std::nullopt, false, 1)));
    EXPECT_FALSE(read_mpf_index(make_mpo(first, {{second}}, std::nullopt, false, 101)));
    auto cut = make_mpo(first, {{second}}, std::nullopt);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(read_mpf_index(cut));
    EXPECT_FALSE(read_mpf_index(first));

    EXPECT_NEAR(*convergence_shift_of_angle(2, 72), 0.034910, 1e-5);
    EXPECT_FLOAT_EQ(*convergence_shift_of_angle(30, std::nullopt), 0.2f);
    EXPECT_FLOAT_EQ(*convergence_shift_of_angle(-30, std::nullopt), -0.2f);
}

TEST_F(ImageTest, AnMpoOpensSideBySideWithItsConvergence) {
    const auto first = read_bytes(solid_jpeg(file("a.jpg"), "red", 64, 48));
    const auto second = read_bytes(solid_jpeg(file("b.jpg"), "blue", 64, 48));
    write_bytes(file("photo.mpo"), make_mpo(first, {{second}}, 2));
    StillSideInfo side;
    auto still = load_still_image(file("photo.mpo"), 4096, &side);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 128u);
    EXPECT_GT(pixel(*still, 10, 10)[0], 200);
    EXPECT_GT(pixel(*still, 100, 10)[2], 200);
    EXPECT_TRUE(side.views_side_by_side);
    ASSERT_TRUE(side.stated_convergence);
    EXPECT_NEAR(*side.stated_convergence, 0.017455, 1e-5);
    EXPECT_TRUE(logged("mpo: 2 images, stereo_pair=(0, 1)"));

    // A broken second view: the first picture alone, with a warning, convergence still handed on.
    auto broken = second;
    std::fill(broken.begin() + 2, broken.end(), 0x11);
    write_bytes(file("broken.mpo"), make_mpo(first, {{broken}}, 2));
    side = {};
    still = load_still_image(file("broken.mpo"), 4096, &side);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 64u);
    EXPECT_FALSE(side.views_side_by_side);
    EXPECT_TRUE(side.stated_convergence);
    EXPECT_TRUE(logged("mpo: stereo-pair compose failed, falling back to first image"));

    // An .mpo without an index is refused; a .jpg without one is just a JPEG.
    write_bytes(file("plain.mpo"), first);
    still = load_still_image(file("plain.mpo"), 4096);
    ASSERT_FALSE(still);
    EXPECT_EQ(still.error().text(), "file " + file("plain.mpo").string() + " has a .mpo extension but is not a valid MPO container");
}

// The JPEG with an XMP APP1 segment right after its SOI.
std::vector<std::uint8_t> with_xmp(std::vector<std::uint8_t> jpeg, const std::string& packet) {
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    std::vector<std::uint8_t> segment{0xFF, 0xE1};
    put16(segment, std::uint16_t(2 + id.size() + packet.size()), true);
    segment.insert(segment.end(), id.begin(), id.end());
    segment.insert(segment.end(), packet.begin(), packet.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

std::string hdrgm_packet(const std::string& properties, const std::string& prefix = "hdrgm") {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description xmlns:)" + prefix + R"(="http://ns.adobe.com/hdr-gain-map/1.0/" )" + properties +
           R"(</rdf:Description></rdf:RDF></x:xmpmeta>)";
}

TEST_F(ImageTest, GainMapPropertiesAreDefaultedAndChecked) {
    auto values = read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1.0" hdrgm:GainMapMax="2.0">)"));
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::array<float, 15>{0, 0, 0, 2, 2, 2, 1, 1, 1, 0.015625f, 0.015625f, 0.015625f, 0.015625f,
                                              0.015625f, 0.015625f}));
    // Another prefix for the same namespace, and per-channel maxima in a sequence.
    values = read_xmp_gain_map(hdrgm_packet(R"(g:Version="1.0"><g:GainMapMax><rdf:Seq><rdf:li>1</rdf:li><rdf:li>2</rdf:li>)"
                                            R"(<rdf:li>3</rdf:li></rdf:Seq></g:GainMapMax>)", "g"));
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[3], 1);
    EXPECT_EQ((*values)[5], 3);
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1.0"><hdrgm:GainMapMax><rdf:Seq><rdf:li>1</rdf:li>)"
                                                R"(<rdf:li>2</rdf:li></rdf:Seq></hdrgm:GainMapMax>)")));
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:GainMapMax="2.0">)")));  // no version
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1" hdrgm:GainMapMax="2" hdrgm:BaseRenditionIsHDR="True">)")));
    EXPECT_TRUE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1" hdrgm:GainMapMax="2" hdrgm:BaseRenditionIsHDR="yes">)")));
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1" hdrgm:GainMapMin="3" hdrgm:GainMapMax="2">)")));
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1" hdrgm:GainMapMax="2" hdrgm:Gamma="0">)")));
    EXPECT_FALSE(read_xmp_gain_map(hdrgm_packet(R"(hdrgm:Version="1" hdrgm:GainMapMax="17">)")));

    // ISO 21496-1: one channel over a common denominator of 4; then a zero denominator.
    std::vector<std::uint8_t> iso{0, 0, 0, 0, 0x08};
    for (std::uint32_t v : {4u, 0u, 8u, 0u, 8u, 4u, 0u, 0u}) put32(iso, v, true);  // common, headrooms, min max gamma offsets
    values = read_iso_gain_map(iso);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[4], 2);
    EXPECT_EQ((*values)[7], 1);
    iso[8] = 0;
    EXPECT_FALSE(read_iso_gain_map(iso));
}

TEST_F(ImageTest, AJpegWithAGainMapGivesAnHdrRenditionBesideItsSdrPicture) {
    const auto base = with_xmp(read_bytes(solid_jpeg(file("base.jpg"), "0x808080", 64, 48)),
                               hdrgm_packet(R"(hdrgm:Version="1.0">)"));
    const auto map = with_xmp(read_bytes(solid_jpeg(file("map.jpg"), "white", 16, 12)),
                              hdrgm_packet(R"(hdrgm:Version="1.0" hdrgm:GainMapMax="2.0">)"));
    const auto file_bytes = make_mpo(base, {{map, 0x000000}}, std::nullopt);
    ASSERT_TRUE(find_jpeg_gain_map(file_bytes));
    write_bytes(file("hdr.jpg"), file_bytes);
    StillSideInfo side;
    auto still = load_still_image(file("hdr.jpg"), 4096, &side);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_FALSE(side.views_side_by_side);
    ASSERT_TRUE(still->upload->rgba_half);
    ASSERT_TRUE(still->upload->rgba8_colour);
    EXPECT_EQ(still->upload->rgba8_colour->transfer, colour_code::kTransferSrgb);
    // The SDR copy is the base as stored; the HDR copy is 4 x (linear base + 1/64) - 1/64.
    const auto sdr = pixel(*still, 20, 20);
    EXPECT_NEAR(sdr[0], 128, 2);
    const std::uint16_t half = (*still->upload->rgba_half)[(20 * still->upload->width + 20) * 4];
    const int exponent = (half >> 10) & 31;
    const float value = std::ldexp(1.0f + float(half & 1023) / 1024.0f, exponent - 15);
    const double linear = std::pow((sdr[0] / 255.0 + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(value, 4 * (linear + 0.015625) - 0.015625, 0.02);
    EXPECT_TRUE(logged("gain map: 16x12 map applied over 64x48"));

    // Past the texture cap the picture streams in rows and shows its SDR picture.
    still = load_still_image(file("hdr.jpg"), 32);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 32u);
    EXPECT_FALSE(still->upload->rgba_half);
    EXPECT_TRUE(logged("gain map: 64x48 is read in rows past the texture cap; showing the SDR picture"));

    // A map larger than its picture is not used.
    const auto big_map = with_xmp(read_bytes(solid_jpeg(file("big.jpg"), "white", 128, 96)),
                                  hdrgm_packet(R"(hdrgm:Version="1.0" hdrgm:GainMapMax="2.0">)"));
    write_bytes(file("sdr.jpg"), make_mpo(base, {{big_map, 0x000000}}, std::nullopt));
    still = load_still_image(file("sdr.jpg"), 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_FALSE(still->upload->rgba_half);
    EXPECT_TRUE(logged("gain map: not applied (128x96 is larger than the 64x48 picture); showing the SDR picture"));
}

TEST_F(ImageTest, AHeicMadeByImageMagickOpens) {
    const auto path = file("photo.heic");
    ASSERT_TRUE(run_tool({"convert", "-size", "64x48", "xc:#00ff00", path.string()}));
    auto still = load_still_image(path, 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 64u);
    EXPECT_EQ(still->height, 48u);
    const auto green = pixel(*still, 30, 20);
    EXPECT_GT(green[1], 200);
    EXPECT_LT(green[0], 60);

    write_bytes(file("bad.heic"), {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    still = load_still_image(file("bad.heic"), 4096);
    ASSERT_FALSE(still);
    EXPECT_TRUE(still.error().text().starts_with("read " + file("bad.heic").string() + ": heif: ")) << still.error().text();
}

TEST_F(ImageTest, SvgDrawingsRenderAtTheirRasterSize) {
    EXPECT_EQ(svg_raster_size(100, 50, 16384), (SvgRasterSize{3840, 1920}));
    EXPECT_EQ(svg_raster_size(5000, 1000, 16384), (SvgRasterSize{5000, 1000}));
    EXPECT_EQ(svg_raster_size(5000, 1000, 4096), (SvgRasterSize{4096, 820}));
    EXPECT_EQ(svg_raster_size(101, 101, 16384), (SvgRasterSize{3840, 3840}));

    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)"
                            R"(<rect width="50" height="50" fill="#ff0000"/><rect x="50" width="50" height="50" fill="#0000ff" fill-opacity="0.5"/></svg>)";
    write_bytes(file("drawing.svg"), {svg.begin(), svg.end()});
    auto still = load_still_image(file("drawing.svg"), 8192);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 3840u);
    EXPECT_EQ(still->height, 1920u);
    EXPECT_EQ(pixel(*still, 100, 100), (std::array<int, 3>{255, 0, 0}));
    // Half-transparent blue comes back straight, not premultiplied.
    EXPECT_EQ(pixel(*still, 3000, 100), (std::array<int, 3>{0, 0, 255}));
    EXPECT_TRUE(still->is_translucent);

    // By content under another name.
    const std::string headed = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE svg>\n" + svg;
    write_bytes(file("drawing.xml"), {headed.begin(), headed.end()});
    EXPECT_TRUE(load_still_image(file("drawing.xml"), 8192));
    const auto bytes = [](std::string_view text) { return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); };
    EXPECT_TRUE(looks_like_svg(bytes("<svg>")));
    EXPECT_FALSE(looks_like_svg(bytes("<svgx width='1'>")));
    EXPECT_FALSE(looks_like_svg(bytes("<!-- open")));

    write_bytes(file("broken.svg"), {'<', 's', 'v', 'g'});
    still = load_still_image(file("broken.svg"), 8192);
    ASSERT_FALSE(still);
    EXPECT_TRUE(still.error().text().starts_with("render " + file("broken.svg").string() + ": not a readable SVG: "))
        << still.error().text();
}

// Frames with given delays and sizes, as a codec would hand them over.
class ListedFrames final : public AnimationFrameSource {
public:
    explicit ListedFrames(std::vector<RawAnimationFrame> frames) : frames_(std::move(frames)) {}
    std::expected<std::optional<RawAnimationFrame>, std::string> next() override {
        if (at_ == frames_.size()) return std::nullopt;
        return frames_[at_++];
    }

private:
    std::vector<RawAnimationFrame> frames_;
    std::size_t at_ = 0;
};

RawAnimationFrame frame_of(std::uint32_t width, std::uint32_t height, std::uint64_t delay_ms) {
    return {std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width, height, delay_ms, 1};
}

TEST_F(ImageTest, AnimationFramesGetTheirTimesAndSizes) {
    ListedFrames delays({frame_of(4, 4, 0), frame_of(4, 4, 10), frame_of(4, 4, 20)});
    auto animation = collect_animation_frames(delays, "gif");
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->frames.size(), 3u);
    EXPECT_EQ(animation->frames[1].start, 1'000'000);
    EXPECT_EQ(animation->frames[2].start, 2'000'000);
    EXPECT_EQ(animation->loop_duration, 2'200'000);
    EXPECT_EQ(animation_frame_at(*animation, 2'100'000), 2u);
    EXPECT_EQ(animation_frame_at(*animation, 2'200'000 + 1'500'000), 1u);

    ListedFrames odd({frame_of(101, 75, 50)});
    animation = collect_animation_frames(odd, "gif");
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->width, 102u);
    EXPECT_EQ(animation->height, 76u);
    EXPECT_EQ(animation->frames[0].rgba8->size(), 102u * 76 * 4);
    EXPECT_EQ(animation->loop_duration, 500'000);

    ListedFrames mismatch({frame_of(100, 100, 50), frame_of(200, 100, 50)});
    EXPECT_EQ(collect_animation_frames(mismatch, "gif").error(), "gif frame 1 dim mismatch: got 200x100, expected 100x100");
    ListedFrames none({});
    EXPECT_EQ(collect_animation_frames(none, "webp").error(), "webp: zero frames");
}

TEST_F(ImageTest, AGifWithZeroDelaysPlaysAtATenthOfASecondPerFrame) {
    const auto path = file("anim.gif");
    ASSERT_TRUE(run_tool({"convert", "-delay", "0", "-size", "20x10", "xc:red", "xc:lime", "xc:blue", path.string()}));
    auto animation = open_animated_picture(path);
    ASSERT_TRUE(animation) << animation.error();
    ASSERT_EQ(animation->frames.size(), 3u);
    EXPECT_EQ(animation->frames[0].start, 0);
    EXPECT_EQ(animation->frames[1].start, 1'000'000);
    EXPECT_EQ(animation->frames[2].start, 2'000'000);
    EXPECT_EQ(animation->loop_duration, 3'000'000);
    EXPECT_EQ((*animation->frames[2].rgba8)[2], 255);  // the third frame is blue

    // The still loader shows its first frame.
    auto still = load_still_image(path, 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 20u);
    EXPECT_EQ(pixel(*still, 5, 5), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(ImageTest, PicturesOurDecodersDoNotKnowOpenThroughFfmpeg) {
    ASSERT_TRUE(run_tool({"convert", "-size", "40x30", "xc:red", file("still.webp").string()}));
    ASSERT_TRUE(run_tool({"convert", "-size", "40x30", "xc:blue", file("still.bmp").string()}));
    auto still = load_still_image(file("still.webp"), 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 40u);
    EXPECT_GT(pixel(*still, 5, 5)[0], 240);
    EXPECT_EQ(still->source_bit_depth, (SourceBitDepth{SourceBitDepth::Kind::Integer, 8}));
    EXPECT_TRUE(logged("still-image decode: format not decodable here"));
    still = load_still_image(file("still.bmp"), 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_GT(pixel(*still, 5, 5)[2], 240);

    // When FFmpeg cannot read it either, the first error stands.
    write_bytes(file("noise.pic"), std::vector<std::uint8_t>(64, 0x5A));
    still = load_still_image(file("noise.pic"), 4096);
    ASSERT_FALSE(still);
    EXPECT_EQ(still.error().text(), "image decoder init: the picture's format could not be determined");
    EXPECT_TRUE(logged("still-image decode: the FFmpeg retry failed too: ffmpeg image: "));
}

// An LFP container with a metadata section and the given content sections.
std::vector<std::uint8_t> lfp_file(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& sections) {
    std::vector<std::uint8_t> file{0x89, 'L', 'F', 'P', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1, 0, 0, 0, 0};
    auto add = [&](char kind, std::string name, const std::vector<std::uint8_t>& data) {
        file.insert(file.end(), {0x89, 'L', 'F', std::uint8_t(kind), 0x0D, 0x0A, 0x1A, 0x0A});
        put32(file, 0, true);
        put32(file, std::uint32_t(data.size()), true);
        name.resize(80, '\0');
        file.insert(file.end(), name.begin(), name.end());
        file.insert(file.end(), data.begin(), data.end());
        file.resize((file.size() + 15) / 16 * 16, 0);
    };
    add('M', "", {'{', '}'});
    for (const auto& [name, data] : sections) add('C', name, data);
    return file;
}

TEST_F(ImageTest, ALytroCaptureShowsItsLongestEmbeddedJpeg) {
    const auto small = read_bytes(solid_jpeg(file("small.jpg"), "blue", 16, 16));
    const auto large = read_bytes(solid_jpeg(file("large.jpg"), "red", 96, 64));
    write_bytes(file("capture.lfp"), lfp_file({{"sha1-a", small}, {"sha1-b", large}, {"sha1-c", {1, 2, 3, 4}}}));
    auto still = load_still_image(file("capture.lfp"), 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 96u);
    EXPECT_GT(pixel(*still, 10, 10)[0], 200);
    EXPECT_TRUE(logged("lytro: opened via embedded preview JPEG (" + std::to_string(large.size()) + " bytes)"));

    write_bytes(file("empty.lfr"), lfp_file({{"sha1-c", {1, 2, 3, 4}}}));
    still = load_still_image(file("empty.lfr"), 4096);
    ASSERT_FALSE(still);
    EXPECT_EQ(still.error().text(), "file " + file("empty.lfr").string() + " has a .lfr extension but is not a valid Lytro LFP container");
}

TEST_F(ImageTest, ARawNamedJpegOpensByItsContent) {
    std::filesystem::rename(solid_jpeg(file("photo.jpg"), "red", 64, 48), file("photo.cr2"));
    auto still = load_still_image(file("photo.cr2"), 4096);
    ASSERT_TRUE(still) << still.error().text();
    EXPECT_EQ(still->width, 64u);
    EXPECT_TRUE(logged("'" + file("photo.cr2").string() + "' is no RAW file ("));

    // A TIFF-looking file LibRaw refuses stays a RAW failure.
    write_bytes(file("fake.nef"), {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    still = load_still_image(file("fake.nef"), 4096);
    ASSERT_FALSE(still);
    EXPECT_TRUE(still.error().text().starts_with("develop " + file("fake.nef").string() + ": open RAW file: ")) << still.error().text();
}

TEST(RawTexts, EachFailureHasItsText) {
    struct Case {
        std::string text, expected;
    };
    for (const Case& c : std::vector<Case>{
             {raw_text::not_loaded(), "RAW support is unavailable (LibRaw not loaded)"},
             {raw_text::read("No such file or directory"), "read RAW file: No such file or directory"},
             {raw_text::init_failed(), "RAW decoder could not be initialized"},
             {raw_text::library("unpack", "Out of memory"), "unpack: Out of memory"},
             {raw_text::open("Unsupported file format or not RAW file"), "open RAW file: Unsupported file format or not RAW file"},
             {raw_text::too_large(70000, 50000), "RAW image too large (70000x50000)"},
             {raw_text::unexpected_image(4, 16), "RAW development produced an unexpected 4x16-bit image"},
             {raw_text::buffer_mismatch(100, 2, 3), "RAW buffer mismatch: 100 bytes for 2x3"}})
        EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace nuvra::input::image
