// The pure rules around presentation: display colour facts and the surface mode, the logo's
// place and uniform block, the frame interval history, render sizes for the output and under a
// pixel budget, the
// held-picture veil's steps, and reading a monitor's EDID.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/render_loop/presenter/display_colour.h"
#include "app/render_loop/presenter/display_outputs.h"
#include "app/render_loop/presenter/frame_intervals.h"
#include "app/render_loop/presenter/logo_uniforms.h"
#include "app/render_loop/presenter/output_background.h"
#include "app/render_loop/presenter/render_targets.h"
#include "app/render_loop/presenter/veil.h"
#include "platform/window/outputs.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;
using Report = native::shell::DisplayColourReport;
using Kind = SurfaceColourMode::Kind;

const gpu::SurfaceFormat kScrgb{gpu::Format::Rgba16Float, gpu::ColorSpace::ExtendedSrgbLinear};
const gpu::SurfaceFormat kBgra{gpu::Format::Bgra8Unorm, gpu::ColorSpace::SrgbNonlinear};
const gpu::SurfaceFormat kBgraSrgb{gpu::Format::Bgra8UnormSrgb, gpu::ColorSpace::SrgbNonlinear};

Report hdr_display(std::optional<float> headroom = std::nullopt) {
    Report report;
    report.luminance = Report::Luminance::Present;
    report.peak_nits = 1000;
    report.sdr_white_nits = 200;
    report.headroom = headroom;
    report.bits_per_colour = 10;
    report.hdr_capable = true;
    return report;
}

TEST(DisplayColour, TheSurfaceModeFollowsTheDisplayAndWhatTheSurfaceOffers) {
    const std::vector<gpu::SurfaceFormat> both{kBgraSrgb, kBgra, kScrgb};
    struct Case {
        const char* what;
        std::optional<Report> report;
        std::vector<gpu::SurfaceFormat> offered;
        bool hdr_allowed;
        gpu::Format format;
        SurfaceColourMode mode;
    };
    Report sdr8;
    sdr8.hdr_capable = false;
    sdr8.bits_per_colour = 8;
    Report sdr10 = sdr8;
    sdr10.bits_per_colour = 10;
    const Case cases[] = {
        {"HDR, peak 1000, white 200", hdr_display(), both, true, gpu::Format::Rgba16Float,
         {.kind = Kind::SceneReferred, .sdr_white_nits = 200, .headroom = 5}},
        {"explicit headroom 4", hdr_display(4.0f), both, true, gpu::Format::Rgba16Float,
         {.kind = Kind::ExtendedDynamicRange, .headroom = 4}},
        {"8-bit SDR", sdr8, both, true, gpu::Format::Bgra8Unorm, {}},
        {"10-bit SDR", sdr10, both, true, gpu::Format::Rgba16Float, {}},
        {"HDR without the float surface", hdr_display(), {kBgra}, true, gpu::Format::Bgra8Unorm, {}},
        {"8-bit output forced", hdr_display(), both, false, gpu::Format::Bgra8Unorm, {}},
        {"no report, sRGB formats only", std::nullopt, {kBgraSrgb}, true, gpu::Format::Bgra8UnormSrgb, {}},
    };
    for (const Case& c : cases) {
        const auto choice = choose_surface_mode(display_colour_facts(c.report, false), c.offered, c.hdr_allowed);
        ASSERT_TRUE(choice) << c.what;
        EXPECT_EQ(choice->format.format, c.format) << c.what;
        EXPECT_EQ(choice->mode, c.mode) << c.what << ": " << describe_colour_mode(choice->mode);
    }
    EXPECT_FALSE(choose_surface_mode({}, {}, true));
}

TEST(DisplayColour, ForcedSdrAndInvalidFiguresAreNeverBelieved) {
    const DisplayColourFacts forced = display_colour_facts(hdr_display(), true);
    EXPECT_EQ(forced.hdr_capable, false);
    EXPECT_EQ(forced.headroom, std::optional<float>(1.0f));
    EXPECT_EQ(choose_surface_mode(forced, std::vector{kBgra, kScrgb}, true)->mode.kind, Kind::DisplayReferred);

    Report odd = hdr_display();
    odd.peak_nits = NAN;
    odd.sdr_white_nits = -5;
    odd.black_nits = 0;
    odd.hdr_capable = std::nullopt;
    const DisplayColourFacts facts = display_colour_facts(odd, false);
    EXPECT_FALSE(facts.peak);
    EXPECT_FALSE(facts.sdr_white);
    EXPECT_FALSE(facts.headroom);
    EXPECT_EQ(facts.black, std::optional<float>(0.0f));
    EXPECT_EQ(facts.hdr_capable, std::nullopt);
    odd.luminance = Report::Luminance::Unreliable;
    odd.peak_nits = 1000;
    EXPECT_FALSE(display_colour_facts(odd, false).peak);
    EXPECT_EQ(white_scale_for(200.0f), 2.5f);
    EXPECT_EQ(white_scale_for(80.0f), 1.0f);
    EXPECT_EQ(white_scale_for(NAN), 1.0f);
    EXPECT_EQ(white_scale_for(std::nullopt), 1.0f);
}

TEST(DisplayColour, GamutsAreNamedOnlyWithAD65White) {
    const auto with_primaries = [](float rx, float ry, float wx, float wy) {
        Report report;
        report.primaries = native::shell::DisplayPrimaries{{{rx, ry}}, {{0.30f, 0.60f}}, {{0.15f, 0.06f}}, {{wx, wy}}};
        return display_colour_facts(report, false);
    };
    EXPECT_EQ(classify_gamut(with_primaries(0.64f, 0.33f, 0.3127f, 0.329f)), Gamut::Bt709);
    EXPECT_EQ(classify_gamut(with_primaries(0.649f, 0.33f, 0.3127f, 0.329f)), Gamut::Bt709);  // within 0.01
    EXPECT_EQ(classify_gamut(with_primaries(0.64f, 0.33f, 0.31f, 0.316f)), std::nullopt);
    EXPECT_EQ(classify_gamut(with_primaries(0.68f, 0.32f, 0.3127f, 0.329f)), std::nullopt);  // P3 red, 709 green
    EXPECT_EQ(gamut_name(Gamut::DisplayP3), "Display P3");
    EXPECT_EQ(display_colour_line(display_colour_facts(std::nullopt, false)),
              "display color: hdr_capable=unknown wants_hdr=false peak=none full_frame=none black=none sdr_white=none "
              "headroom=none gamut= bits=none");
}

// A base EDID block with BT.709 chromaticities, 10 bits per colour, and a CTA extension whose HDR
// static metadata takes ST 2084 with a 1000-nit peak code.
std::vector<std::uint8_t> hdr_edid() {
    std::vector<std::uint8_t> edid(256, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(edid.data(), header, 8);
    edid[18] = 1;
    edid[19] = 4;
    edid[20] = 0x80 | (3 << 4);  // digital, 10 bits
    const auto code = [](double v) { return static_cast<unsigned>(v * 1024.0 + 0.5); };
    const unsigned rx = code(0.64), ry = code(0.33), gx = code(0.30), gy = code(0.60);
    const unsigned bx = code(0.15), by = code(0.06), wx = code(0.3127), wy = code(0.329);
    edid[25] = static_cast<std::uint8_t>(((rx & 3) << 6) | ((ry & 3) << 4) | ((gx & 3) << 2) | (gy & 3));
    edid[26] = static_cast<std::uint8_t>(((bx & 3) << 6) | ((by & 3) << 4) | ((wx & 3) << 2) | (wy & 3));
    const unsigned highs[8] = {rx, ry, gx, gy, bx, by, wx, wy};
    for (int i = 0; i < 8; ++i) edid[27 + i] = static_cast<std::uint8_t>(highs[i] >> 2);
    edid[126] = 1;
    std::uint8_t* cta = edid.data() + 128;
    cta[0] = 0x02;
    cta[1] = 3;
    const std::uint8_t block[] = {0xE6, 0x06, 0x05, 0x01, 0x74, 0x60, 0x20};  // extended tag 6, ST 2084, codes
    std::memcpy(cta + 4, block, sizeof block);
    cta[2] = 4 + sizeof block;
    return edid;
}

TEST(DisplayColour, AMonitorsEdidGivesItsPrimariesDepthAndHdrSupport) {
    const auto colour = platform::window::read_edid_colour(hdr_edid());
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->red.x, 0.64, 0.001);
    EXPECT_NEAR(colour->white.y, 0.329, 0.001);
    EXPECT_EQ(colour->bits_per_colour, std::optional<std::uint8_t>(10));
    EXPECT_TRUE(colour->takes_st2084);
    ASSERT_TRUE(colour->max_luminance);
    EXPECT_NEAR(*colour->max_luminance, 50.0 * std::exp2(116 / 32.0), 0.01);  // about 615 nits
    EXPECT_FALSE(platform::window::read_edid_colour(std::vector<std::uint8_t>(128, 0)));
    std::vector<std::uint8_t> cut = hdr_edid();
    cut.resize(128);  // the extension it announces is missing: only the base block is read
    EXPECT_FALSE(platform::window::read_edid_colour(cut)->takes_st2084);
}

TEST(LogoPlacement, TheStartScreenPutsTheLogoByTheWindowsLogicalSize) {
    const LogoPlacement big = start_screen_logo(1920, 1080, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(big.logical_width, 1706.6667f);
    EXPECT_FLOAT_EQ(big.y, 1.0f);
    EXPECT_FLOAT_EQ(big.x, 197.0f);
    EXPECT_EQ(big.opacity_1, 1.0f);
    const LogoPlacement low = start_screen_logo(1280, 480, 1.0f, 0.0f);
    EXPECT_NEAR(low.logical_width, 1137.78f, 0.01f);
    EXPECT_NEAR(low.x, 140.83f, 0.01f);
    EXPECT_EQ(low.opacity_1, 0.0f);
    EXPECT_FALSE(logo_uniforms(low).drawn);
    const LogoPlacement none = start_screen_logo(1920, 0, 1.0f, 0.0f);
    EXPECT_EQ(none.scale, 1.0f);
    EXPECT_FALSE(logo_uniforms(none).drawn);
}

float block_float(const LogoUniforms& u, int index) {
    float value;
    std::memcpy(&value, u.bytes.data() + index * 4, 4);
    return value;
}

TEST(LogoPlacement, TheUniformBlockCarriesThePlaceAndAFourSecondPulse) {
    LogoPlacement p = start_screen_logo(1920, 1080, 1.0f, 0.0f);
    LogoUniforms u = logo_uniforms(p);
    EXPECT_TRUE(u.drawn);
    EXPECT_EQ(block_float(u, 0), 1920.0f);
    EXPECT_EQ(block_float(u, 9), -3.0f);
    EXPECT_EQ(block_float(u, 11), 1.0f);              // o1 after o2
    EXPECT_FLOAT_EQ(block_float(u, 14), -0.4f);      // c at t = 0
    EXPECT_EQ(block_float(u, 15), 0.0f);             // no pulse yet
    std::uint32_t drawn;
    std::memcpy(&drawn, u.bytes.data() + 68, 4);
    EXPECT_EQ(drawn, 1u);
    EXPECT_EQ(u.bytes[72], std::byte{0});
    p.seconds = 1.0f;
    EXPECT_FLOAT_EQ(block_float(logo_uniforms(p), 15), 1.0f);  // the top of the pulse
    p.seconds = 3.0f;
    EXPECT_EQ(block_float(logo_uniforms(p), 15), 0.0f);
    p.seconds = 4.5f;
    EXPECT_EQ(logo_uniforms(p).bytes, (logo_uniforms({.x = p.x, .y = p.y, .opacity_1 = 1, .width = 1920, .height = 1080,
                                                      .scale = p.scale, .logical_width = p.logical_width,
                                                      .seconds = 0.5f, .extra = p.extra})
                                           .bytes));
}

TEST(FrameIntervals, TheHistoryKeepsThirtySecondsAndDropsSeeks) {
    FrameIntervalHistory history;
    auto t = std::chrono::steady_clock::now();
    history.record(t, true, MediaTime(0));
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_FALSE(history.entries()[0].valid);
    history.record(t += 20ms, true, MediaTime(400'000));
    EXPECT_TRUE(history.entries()[1].valid);
    EXPECT_EQ(history.entries()[1].media_step_100ns, 400'000u);
    history.record(t += 20ms, true, MediaTime(50'400'000));  // a 5 s seek
    EXPECT_FALSE(history.entries()[2].valid);
    EXPECT_FLOAT_EQ(history.sum_ms(), 20.0f);
    history.record(t += 20ms, false, std::nullopt);  // not counted
    EXPECT_EQ(history.entries().size(), 3u);

    FrameIntervalHistory steady;
    for (int i = 0; i < 3000; ++i) steady.record(t += 16700us, true, std::nullopt);
    EXPECT_EQ(steady.entries().size(), 1796u);
    FrameIntervalHistory fast;
    for (int i = 0; i < 9000; ++i) fast.record(t += 1ms, true, std::nullopt);
    EXPECT_EQ(fast.entries().size(), FrameIntervalHistory::kMaxEntries);
    FrameIntervalHistory slow;
    slow.record(t, true, std::nullopt);
    slow.record(t += 40s, true, std::nullopt);
    EXPECT_EQ(slow.entries().size(), 1u);  // one entry always stays, however long
}

TEST(RenderTargets, RenderSizesStayUnderThePixelBudget) {
    const RenderSize fitted = fit_render_size({.width = 3840, .height = 2160, .upscale = true, .upscale_width = 3840,
                                               .upscale_height = 2160},
                                              4'147'200);
    EXPECT_EQ(fitted, (RenderSize{.width = 2715, .height = 1527, .upscale = true, .upscale_width = 2715, .upscale_height = 1527}));
    EXPECT_EQ(fit_render_size({.width = 1, .height = 0}, std::nullopt), (RenderSize{.width = 2, .height = 2,
                                                                                    .upscale_width = 2, .upscale_height = 2}));
    EXPECT_EQ(per_eye_output_size({.surface = {1920, 1080}, .mode = settings::OutputMode::Sbs}), (EyeSize{960, 1080}));
    EXPECT_EQ(per_eye_output_size({.surface = {1920, 1080}, .mode = settings::OutputMode::Anaglyph}), (EyeSize{1920, 1080}));
    EXPECT_EQ(per_eye_output_size({.leia_ring_view = EyeSize{1280, 1440}, .katanga_pair = EyeSize{10, 10},
                                   .surface = {1920, 1080}}),
              (EyeSize{1280, 1440}));
    EXPECT_EQ(per_eye_output_size({.katanga_pair = EyeSize{1, 600}, .surface = {1920, 1080}}), (EyeSize{1, 600}));
}

template <std::size_t N>
float float_at(const std::array<std::byte, N>& block, std::size_t at) {
    float value;
    std::memcpy(&value, block.data() + at, 4);
    return value;
}

TEST(OutputBackground, TheBackgroundBlockFollowsTheModeTable) {
    settings::AmbientSettings ambient;
    ambient.ambient_background_mode = settings::AmbientBackgroundMode::SolidSampled;
    const SampledColour half = sampled_colour_of({0.5f, 0.5f, 0.5f});
    BackgroundBlock block = background_block(ambient, std::nullopt, half);
    EXPECT_NEAR(float_at(block.bytes, 0), 0.7354f, 0.0005f);
    EXPECT_EQ(block.code, 4u);
    EXPECT_FALSE(block.needs_ambient_blur);
    EXPECT_FLOAT_EQ(float_at(block.bytes, 12), 0.65f);
    // The image profile's mode wins; the mirror blur is code 7 whatever its place in the settings.
    block = background_block(ambient, settings::AmbientBackgroundMode::MirrorBlur, half);
    EXPECT_EQ(block.code, 7u);
    EXPECT_TRUE(block.needs_ambient_blur);
    block = background_block(ambient, settings::AmbientBackgroundMode::SolidDarkGray, half);
    EXPECT_FLOAT_EQ(float_at(block.bytes, 4), 0.251f);
    block = background_block(ambient, settings::AmbientBackgroundMode::SolidBlack, half);
    EXPECT_EQ(float_at(block.bytes, 12), 1.0f);  // black: factors 1 and 0
    EXPECT_EQ(float_at(block.bytes, 20), 0.0f);
}

TEST(OutputBackground, TheSampledColourAveragesAGridAndSkipsTransparentPixels) {
    std::vector<std::uint8_t> picture(512 * 68, 0);
    EXPECT_EQ(average_sampled_colour(picture), (std::array<float, 3>{0, 0, 0}));  // all transparent
    for (std::size_t at = 0; at + 4 <= picture.size(); at += 4) {
        picture[at] = 255;
        picture[at + 3] = 255;
    }
    picture[8 * 512 + 15 * 4 + 3] = 1;  // one grid pixel nearly transparent: left out
    picture[8 * 512 + 15 * 4] = 0;
    const auto mean = average_sampled_colour(picture);
    EXPECT_FLOAT_EQ(mean[0], 1.0f);
    EXPECT_FLOAT_EQ(mean[1], 0.0f);
}

TEST(OutputBackground, TheEdgeFeatherIsSixteenTimesTheStrengthPerPicturePixel) {
    const auto block = edge_block({.strength = 0, .output_width = 1920, .output_height = 1080,
                                   .mode = settings::OutputMode::Anaglyph, .setting_style = 9u, .fallback_style = 3u});
    EXPECT_FLOAT_EQ(float_at(block, 0), 16.0f * 0.1f / 1920.0f);
    std::uint32_t style;
    std::memcpy(&style, block.data() + 8, 4);
    EXPECT_EQ(style, 0u);  // an out-of-range style, and the fallback only counts without a setting
    const auto sbs = edge_block({.strength = 1, .picture_fraction = {0.5f, 1}, .output_width = 1920,
                                 .output_height = 1080, .mode = settings::OutputMode::Sbs, .fallback_style = 3u});
    EXPECT_FLOAT_EQ(float_at(sbs, 0), 16.0f / 480.0f);
    std::memcpy(&style, sbs.data() + 8, 4);
    EXPECT_EQ(style, 3u);
}

TEST(Veil, AHeldPictureBlendsInWithEasedSteps) {
    EXPECT_FLOAT_EQ(veil_progress(100ms), 0.5f);
    EXPECT_FLOAT_EQ(veil_step_opacity(0.5f, 0.2f), 0.375f);
    EXPECT_EQ(veil_step_opacity(0.1f, 0.2f), 0.0f);
    EXPECT_EQ(veil_step_opacity(0.5f, 1.0f), 1.0f);
    EXPECT_EQ(veil_progress(300ms), 1.0f);
}

TEST(ShownOutputMode, LeftOutputsShowTheFlatPictureAndARefusedFramePackingTheWindowedOne) {
    using settings::OutputMode;
    struct Case {
        OutputMode asked, windowed;
        bool fullscreen;
        native::shell::OutputFallback fallback;
        bool refused;
        OutputMode shown;
    };
    using Fallback = native::shell::OutputFallback;
    const Case cases[] = {
        {OutputMode::LeiaSr, OutputMode::LeiaSr, false, Fallback::LeiaSr, false, OutputMode::MonoLeft},
        {OutputMode::LeiaSr, OutputMode::LeiaSr, false, Fallback::None, false, OutputMode::LeiaSr},  // not left yet
        {OutputMode::Katanga, OutputMode::Katanga, false, Fallback::Katanga, false, OutputMode::MonoLeft},
        {OutputMode::Katanga, OutputMode::Katanga, false, Fallback::LeiaSr, false, OutputMode::Katanga},  // Leia's fallback
        {OutputMode::FramePacked, OutputMode::Anaglyph, true, Fallback::None, true, OutputMode::Anaglyph},
        {OutputMode::FramePacked, OutputMode::FramePacked, true, Fallback::None, true, OutputMode::Sbs},
        {OutputMode::FramePacked, OutputMode::Anaglyph, true, Fallback::None, false, OutputMode::FramePacked},  // carried
        {OutputMode::Tb, OutputMode::Tb, false, Fallback::Katanga, true, OutputMode::Tb},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown_output_mode(c.asked, c.windowed, c.fullscreen, c.fallback, c.refused), c.shown)
            << static_cast<int>(c.asked) << " " << static_cast<int>(c.fallback);
}

// The source is rendered no larger than one eye of the output needs, its aspect kept; never up.
TEST(RenderSize, TheSourceIsBroughtDownToWhatOneEyeOfTheOutputShows) {
    using settings::RenderResolution;
    using settings::ViewMode;
    struct Case {
        EyeSize source;
        ViewMode layout;
        EyeSize eye_output;
        RenderResolution choice;
        EyeSize render;
    };
    const Case cases[] = {
        {{3840, 1080}, ViewMode::SbsFull, {1280, 720}, RenderResolution::Auto, {2560, 720}},  // anaglyph window
        {{1920, 1080}, ViewMode::TwoD, {640, 720}, RenderResolution::Auto, {640, 360}},       // half a side-by-side window
        {{6000, 4000}, ViewMode::TwoD, {1280, 720}, RenderResolution::Auto, {1080, 720}},     // a large still
        {{1920, 2160}, ViewMode::TbFull, {1280, 720}, RenderResolution::Auto, {1280, 1440}},
        {{640, 360}, ViewMode::DepthDriven, {1280, 720}, RenderResolution::Auto, {640, 360}}, // never up
        {{3840, 1080}, ViewMode::SbsFull, {1280, 720}, RenderResolution::Native, {3840, 1080}},
        {{3840, 2160}, ViewMode::TwoD, {3840, 2160}, RenderResolution::P720, {1280, 720}},
        {{3840, 1080}, ViewMode::SbsFull, {0, 0}, RenderResolution::Auto, {3840, 1080}},      // no surface yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_size_for(c.source, c.layout, c.eye_output, c.choice), c.render)
            << c.source.width << "x" << c.source.height << " layout " << static_cast<int>(c.layout);
}

}  // namespace
}  // namespace nuvra::app::render_loop::presenter
