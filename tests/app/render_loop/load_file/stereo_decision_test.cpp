// The rules of the stereo decision and the format choice, on synthetic pictures and decisions.
#include <gtest/gtest.h>

#include "app/render_loop/load_file/stereo_decision.h"
#include "support/log_capture.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using detection::LayoutCertainty;
using detection::LayoutKind;
using detection::StereoLayout;
using Verdict = detection::StereoPixelVerdict;

StereoDecision decision(LayoutKind kind, LayoutCertainty confidence = LayoutCertainty::Explicit, std::uint32_t fov = 0) {
    return StereoDecision{.fov = fov, .layout = StereoLayout(kind), .confidence = confidence};
}

TEST(StereoDecision, PacksIntoOneWordAndBack) {
    StereoDecision d{.fov = 190, .layout = StereoLayout::precomposited(detection::PreCompositedKind::Checkerboard),
                     .confidence = LayoutCertainty::Ambiguous, .extra = {7, 9}};
    EXPECT_EQ(d.pack(), 190ull | 1ull << 32 | 1ull << 40 | 7ull << 48 | 9ull << 56);
    EXPECT_EQ(StereoDecision::unpack(d.pack()), d);
    EXPECT_EQ(StereoDecision::unpack(decision(LayoutKind::TbFull).pack()).layout.kind, LayoutKind::TbFull);
}

TEST(StereoDecision, PictureAspectRules) {
    struct Case {
        std::uint32_t w, h;
        LayoutKind kind;
        LayoutCertainty confidence;
        const char* log;
    } cases[] = {
        {3000, 2000, LayoutKind::TwoD, LayoutCertainty::Ambiguous, "via standard photo aspect match"},
        {3840, 1080, LayoutKind::SbsFull, LayoutCertainty::Explicit, "SbsFull/Explicit via SBS inversion (aspect > 1.5)"},
        {3841, 1080, LayoutKind::TwoD, LayoutCertainty::Unknown, "odd width cannot split"},
        {1920, 2160, LayoutKind::TwoD, LayoutCertainty::Unknown, "no signature, between SBS (1.5) and TB (0.67) thresholds"},
        {1080, 3840, LayoutKind::TbFull, LayoutCertainty::Explicit, "TbFull/Explicit via TB inversion (aspect < 0.67)"},
        {300, 100, LayoutKind::TwoD, LayoutCertainty::Unknown, "short side < 400, inversion gate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        test::LogCapture log;
        const StereoDecision d = detect_picture_layout("/p/photo.jpg", std::nullopt, c.w, c.h, c.w, c.h, {}, nullptr);
        EXPECT_EQ(d.layout.kind, c.kind);
        EXPECT_EQ(d.confidence, c.confidence);
        EXPECT_TRUE(log.has(c.log));
    }
}

TEST(StereoDecision, PixelCheckPlans) {
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", false, 100, 100), PixelCheckPlan::Both);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", false, 100, 101), PixelCheckPlan::SideBySide);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", false, 101, 100), PixelCheckPlan::TopBottom);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", false, 101, 101), PixelCheckPlan::None);
    EXPECT_EQ(plan_pixel_check(LayoutKind::SbsHalf, "/p/a.jpg", false, 100, 101), PixelCheckPlan::SideBySide);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TbFull, "/p/a.jpg", false, 100, 101), PixelCheckPlan::None);
    EXPECT_EQ(plan_pixel_check(LayoutKind::Rgbd, "/p/a.jpg", false, 100, 100), PixelCheckPlan::None);
    // A name tag or a container statement needs no pixels.
    EXPECT_EQ(plan_pixel_check(LayoutKind::SbsFull, "/p/a_SBS.jpg", false, 100, 100), PixelCheckPlan::None);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", true, 100, 100), PixelCheckPlan::None);
    EXPECT_EQ(plan_pixel_check(LayoutKind::TwoD, "/p/a.jpg", false, 0, 100), PixelCheckPlan::None);
}

TEST(StereoDecision, VerdictsCorrectTheDecision) {
    const Verdict sbs{.kind = Verdict::Kind::ConfirmedSbs}, tb{.kind = Verdict::Kind::ConfirmedTb};
    const Verdict refuted{.kind = Verdict::Kind::Refuted}, unsure{.kind = Verdict::Kind::Inconclusive};
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::SbsHalf), sbs, 1920, 1080), decision(LayoutKind::SbsHalf));
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::SbsHalf), tb, 1920, 1080), decision(LayoutKind::TwoD, LayoutCertainty::Unknown));
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TbFull), refuted, 1920, 1080), decision(LayoutKind::TwoD, LayoutCertainty::Unknown));
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TbFull), unsure, 1920, 1080), decision(LayoutKind::TbFull));
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TwoD, LayoutCertainty::Unknown), tb, 1920, 2160), decision(LayoutKind::TbFull));
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TwoD, LayoutCertainty::Unknown), refuted, 1920, 2160),
              decision(LayoutKind::TwoD, LayoutCertainty::Unknown));
    // Two 2:1 eyes of at least 3840 make a full sphere.
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TwoD), sbs, 7680, 1920).fov, 360u);
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::TwoD), sbs, 7000, 1920).fov, 0u);
    EXPECT_EQ(stream_layout_choice(decision(LayoutKind::Rgbd), refuted, 100, 100), decision(LayoutKind::Rgbd));
}

TEST(StereoDecision, ColourBesideGreyIsColourPlusDepth) {
    const std::uint32_t w = 64, h = 32;
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(y * w + x) * 4];
            const bool colour = x < w / 2;
            p[0] = colour ? 200 : static_cast<std::uint8_t>(x * 4);
            p[1] = colour ? static_cast<std::uint8_t>(y * 8) : static_cast<std::uint8_t>(x * 4);
            p[2] = colour ? 20 : static_cast<std::uint8_t>(x * 4);
            p[3] = 255;
        }
    EXPECT_EQ(detect_rgbd_pixels(w, h, rgba), decision(LayoutKind::Rgbd));
    // Colour on both sides is not.
    for (std::uint32_t i = 0; i < w * h; ++i) rgba[i * 4] = 200, rgba[i * 4 + 2] = 20;
    EXPECT_FALSE(detect_rgbd_pixels(w, h, rgba).has_value());
    EXPECT_FALSE(detect_rgbd_pixels(w + 1, h, rgba).has_value());
}

TEST(FormatChoice, DetectedSavedDefaultAndSessionChoices) {
    FormatChoiceInputs plain;
    // A flat source with the toggle off plays flat and stays automatic.
    FormatChoice flat = apply_stereo_format_choice(decision(LayoutKind::TwoD, LayoutCertainty::Unknown), 255, plain);
    EXPECT_EQ(flat.mode, ViewMode::TwoD);
    EXPECT_TRUE(flat.automatic);
    // With the toggle on it is converted.
    FormatChoiceInputs convert = plain;
    convert.convert_to_3d = true;
    EXPECT_EQ(apply_stereo_format_choice(decision(LayoutKind::TwoD), 255, convert).mode, ViewMode::DepthDriven);
    // A decoder that delivers two views makes every packed layout full side by side.
    FormatChoiceInputs mvc = plain;
    mvc.decoder_stereo_kind = 1;
    EXPECT_EQ(apply_stereo_format_choice(decision(LayoutKind::SbsHalf), 255, mvc).mode, ViewMode::SbsFull);
    // A two-view picture is full side by side whatever its layout.
    FormatChoiceInputs pair = plain;
    pair.views_side_by_side = true;
    const FormatChoice composed = apply_stereo_format_choice(decision(LayoutKind::TwoD), 255, pair);
    EXPECT_EQ(composed.mode, ViewMode::SbsFull);
    EXPECT_EQ(composed.remembered_sbs, ViewMode::SbsFull);
    EXPECT_FALSE(composed.automatic);
    // An anaglyph is shown as it is, not automatic.
    const FormatChoice anaglyph = apply_stereo_format_choice(
        {.layout = StereoLayout::precomposited(detection::PreCompositedKind::Anaglyph), .confidence = LayoutCertainty::Explicit}, 255,
        plain);
    EXPECT_EQ(anaglyph.mode, ViewMode::TwoD);
    EXPECT_FALSE(anaglyph.automatic);
    // A stated field of view gives the sphere projection.
    EXPECT_EQ(apply_stereo_format_choice(decision(LayoutKind::TwoD, LayoutCertainty::Explicit, 190), 255, plain).projection, 2);

    // An unsure detection takes the saved default; the session's choice for the path wins over it.
    FormatChoiceInputs saved = plain;
    saved.default_mode = ViewMode::SbsHalf;
    {
        test::LogCapture log;
        const FormatChoice chosen = apply_stereo_format_choice(decision(LayoutKind::TwoD, LayoutCertainty::Unknown), 255, saved);
        EXPECT_EQ(chosen.mode, ViewMode::SbsHalf);
        EXPECT_TRUE(log.has("format: applying saved default (format=SbsHalf fov=Flat) - detection was Unknown"));
    }
    saved.session_choice = 0u | 5u << 8 | 3u << 16 | 5u << 24;
    test::LogCapture log;
    const FormatChoice session = apply_stereo_format_choice(decision(LayoutKind::TwoD, LayoutCertainty::Unknown), 255, saved);
    EXPECT_EQ(session.mode, ViewMode::TbFull);
    EXPECT_EQ(session.remembered_tb, ViewMode::TbFull);
    EXPECT_TRUE(log.has("format: applying session override (idx=5 fov=Flat)"));
}

TEST(FormatChoice, OnlyTopBottomFramePackedSizesAreTrimmed) {
    EXPECT_EQ(frame_packing_gap(1920, 2205, ViewMode::TbHalf), 45);
    EXPECT_EQ(frame_packing_gap(1280, 1470, ViewMode::TbFull), 30);
    EXPECT_FALSE(frame_packing_gap(1920, 2205, ViewMode::SbsFull).has_value());
    EXPECT_FALSE(frame_packing_gap(1920, 2160, ViewMode::TbFull).has_value());
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file
