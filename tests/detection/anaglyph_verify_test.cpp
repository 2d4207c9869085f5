#include <gtest/gtest.h>

#include <string>

#include "detection/anaglyph_verify.h"
#include "ffmpeg_tool.h"
#include "detection_log.h"
#include "support/temp_dir.h"
#include "synthetic_pictures.h"

namespace nuvra::detection {
namespace {

using Kind = AnaglyphVerdict::Kind;
using test::last_log_line;
using test::Plane;

// Textured objects in front of a textured background at rest: `disparities` gives how far each
// object's content lies further right in the right view than in the left one.
struct StereoScene {
    Plane left, right;
};

StereoScene make_scene(int width, int height, const std::vector<int>& disparities, unsigned seed) {
    const Plane background = test::smooth_noise(width, height, seed);
    StereoScene scene{background, background};
    for (std::size_t i = 0; i < disparities.size(); ++i) {
        const int w = width * 3 / 10, h = height * 2 / 5;
        const int ox = width / 12 + static_cast<int>(i) * width / 2, oy = height / 8 + static_cast<int>(i) * height / 3;
        const Plane object = test::smooth_noise(w, h, seed * 31 + static_cast<unsigned>(i) + 1);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float v = object.at(x, y);
                scene.left.values[static_cast<std::size_t>(oy + y) * width + ox + x] = v;
                scene.right.values[static_cast<std::size_t>(oy + y) * width + ox + x + disparities[i]] = v;
            }
        }
    }
    return scene;
}

// The scene packed side by side and turned into an anaglyph by FFmpeg's stereo3d filter.
std::vector<std::uint8_t> ffmpeg_anaglyph(const StereoScene& scene, const std::string& mode) {
    nuvra::test::TempDir dir;
    const Plane sbs = test::pack(scene.left, scene.right, false);
    test::write_bytes(dir.path() / "sbs.rgba", test::grey_rgba(sbs));
    const bool ran = test::run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                       std::to_string(sbs.width) + "x" + std::to_string(sbs.height), "-i",
                                       (dir.path() / "sbs.rgba").string(), "-vf", "stereo3d=sbsl:" + mode,
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba",
                                       (dir.path() / "anaglyph.rgba").string()});
    EXPECT_TRUE(ran) << "ffmpeg failed for mode " << mode;
    return test::read_bytes(dir.path() / "anaglyph.rgba");
}

AnaglyphVerdict verify(int width, int height, const std::vector<std::uint8_t>& rgba) {
    return verify_anaglyph_pixels(PixelSource::rgba8(width, height, rgba));
}

TEST(VerifyAnaglyphPixels, FfmpegAnaglyphsAreConfirmedWithTheirColours) {
    const StereoScene scene = make_scene(512, 384, {8, 14}, 21);
    const std::pair<std::string, AnaglyphFamily> modes[] = {
        {"arcd", AnaglyphFamily::RedCyan}, {"arcc", AnaglyphFamily::RedCyan},
        {"agmd", AnaglyphFamily::GreenMagenta}, {"aybd", AnaglyphFamily::BlueYellow}};
    for (const auto& [mode, family] : modes) {
        const AnaglyphVerdict verdict = verify(512, 384, ffmpeg_anaglyph(scene, mode));
        EXPECT_EQ(verdict.kind, Kind::Confirmed) << mode << ": " << verdict.debug_text() << "\n" << last_log_line();
        EXPECT_EQ(verdict.family, family) << mode << ": " << verdict.debug_text();
    }
    EXPECT_NE(last_log_line().find("anaglyph verify: 512x384 chroma="), std::string::npos) << last_log_line();
    EXPECT_NE(last_log_line().find("(moved >=3 and >=4 % of judged, depth tiles >=2, at-rest counts past 3 px, "
                                   "aberration up to 6 px) -> Confirmed { family: BlueYellow, moved_tiles: "),
              std::string::npos)
        << last_log_line();
}

TEST(VerifyAnaglyphPixels, GreyAndColourfulFlatPictures) {
    const Plane grey = test::smooth_noise(512, 384, 22);
    EXPECT_EQ(verify(512, 384, test::grey_rgba(grey)).kind, Kind::Inconclusive);
    EXPECT_NE(last_log_line().find("chroma=0.000 empty=[false, false, false]"), std::string::npos) << last_log_line();

    const Plane r = test::smooth_noise(512, 384, 23), g = test::smooth_noise(512, 384, 24), b = test::smooth_noise(512, 384, 25);
    const AnaglyphVerdict colourful = verify(512, 384, test::colour_rgba(r, g, b));
    EXPECT_EQ(colourful.kind, Kind::Refuted) << colourful.debug_text() << "\n" << last_log_line();
}

TEST(VerifyAnaglyphPixels, TwoColourAnaglyphCountsAsRedCyan) {
    const StereoScene scene = make_scene(512, 384, {8, 14}, 26);
    const Plane black{512, 384, std::vector<float>(512 * 384, 0.0f)};
    const AnaglyphVerdict verdict = verify(512, 384, test::colour_rgba(scene.left, scene.right, black));
    EXPECT_EQ(verdict.kind, Kind::Confirmed) << verdict.debug_text() << "\n" << last_log_line();
    EXPECT_EQ(verdict.family, AnaglyphFamily::RedCyan);
    EXPECT_NE(last_log_line().find("empty=[false, false, true]"), std::string::npos) << last_log_line();
}

// Green and blue displaced against red by `shift` cells outward on both sides, not in the middle:
// what lateral chromatic aberration of a lens looks like.
std::vector<std::uint8_t> fringed_picture(int shift) {
    const Plane base = test::smooth_noise(512, 384, 27);
    const Plane fringed = test::shifted_view(base, [shift](int x, int) {
        if (x < 150) return shift;   // content moved left of its place in red
        if (x > 362) return -shift;  // and right on the right side
        return 0;
    });
    return test::colour_rgba(base, fringed, fringed);
}

TEST(VerifyAnaglyphPixels, SmallOutwardShiftsAreAberrationNotDepth) {
    const AnaglyphVerdict aberration = verify(512, 384, fringed_picture(3));
    EXPECT_NE(aberration.kind, Kind::Confirmed) << aberration.debug_text();
    const std::string line = last_log_line();
    EXPECT_EQ(line.find("RedCyan: moved 0/"), std::string::npos) << "windows should have moved: " << line;

    const AnaglyphVerdict depth = verify(512, 384, fringed_picture(9));
    EXPECT_EQ(depth.kind, Kind::Confirmed) << depth.debug_text() << "\n" << last_log_line();
}

TEST(VerifyAnaglyphPixels, SizeLimitsAndInvalidInput) {
    const std::size_t before = test::log_line_count();
    const Plane narrow = test::smooth_noise(39, 64, 28);
    EXPECT_EQ(verify(39, 64, test::grey_rgba(narrow)).kind, Kind::Inconclusive);
    std::vector<std::uint8_t> wrong_size(64 * 64 * 4 + 4);
    EXPECT_EQ(verify(64, 64, wrong_size).kind, Kind::Inconclusive);
    std::vector<std::uint8_t> luma(64 * 64);
    EXPECT_EQ(verify_anaglyph_pixels(PixelSource::luma_plane(SampleDepth::Bits8, 64, 64, 64, luma)).kind,
              Kind::Inconclusive);
    EXPECT_EQ(test::log_line_count(), before);

    const Plane small = test::smooth_noise(64, 64, 29);
    verify(64, 64, test::grey_rgba(small));
    EXPECT_NE(last_log_line().find("anaglyph verify: 64x64 "), std::string::npos) << last_log_line();
}

}  // namespace
}  // namespace nuvra::detection
