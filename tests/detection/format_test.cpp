#include <gtest/gtest.h>

#include "detection/format.h"
#include "detection/name_tags.h"

namespace nuvra::detection {
namespace {

using L = LayoutKind;
using SK = ContainerStereo::Kind;
using PK = ContainerSpherical::Kind;

ContainerHint container(std::optional<SK> stereo, std::optional<PK> spherical = std::nullopt) {
    ContainerHint hint;
    if (stereo) hint.stereo = ContainerStereo{*stereo};
    if (spherical) hint.spherical = ContainerSpherical{*spherical};
    return hint;
}

FrameSize size(std::uint32_t w, std::uint32_t h) { return {w, h}; }

FormatHint hint(std::uint32_t degrees, StereoLayout layout, LayoutCertainty certainty, EyeOrder order) {
    return {degrees, layout, certainty, order};
}

constexpr auto Explicit = LayoutCertainty::Explicit;
constexpr auto Unstated = EyeOrder::Unstated;
constexpr auto LeftFirst = EyeOrder::LeftFirst;

// The name hint of a file name, as the open flows build it.
NameHint named(std::string_view file_name) { return name_layout_hints(file_name); }

TEST(DecideStereoFormat, ContainerNameAndShapeTable) {
    struct Case {
        const char* what;
        ContainerHint container;
        NameHint name;
        FrameSize size;
        bool refine;
        FormatHint expected;
    };
    const Case cases[] = {
        {"nothing known", container(std::nullopt), std::nullopt, {}, false,
         hint(0, L::TwoD, LayoutCertainty::Unknown, Unstated)},
        {"cubemap only", container(std::nullopt, PK::Cubemap), std::nullopt, {}, false,
         hint(360, L::TwoD, Explicit, Unstated)},
        {"sbs container, _full_sbs name", container(SK::Sbs), named("a_full_sbs.mkv"), size(1920, 1080), false,
         hint(0, L::SbsFull, Explicit, LeftFirst)},
        {"sbs container, bare _sbs, wide frame", container(SK::Sbs), named("a_sbs.mkv"), size(3840, 1080), true,
         hint(0, L::SbsFull, Explicit, LeftFirst)},
        {"sbs container, bare _sbs, 16:9 frame", container(SK::Sbs), named("a_sbs.mkv"), size(1920, 1080), true,
         hint(0, L::SbsHalf, Explicit, LeftFirst)},
        {"quincunx ignores a top-bottom name", container(SK::Quincunx), named("a_full_tab.mkv"), size(1920, 1080),
         false, hint(0, L::SbsHalf, Explicit, LeftFirst)},
        {"sbs equirect 4:1 is a full sphere", container(SK::Sbs, PK::Equirectangular), std::nullopt,
         size(4096, 1024), false, hint(360, L::SbsFull, Explicit, LeftFirst)},
        {"sbs equirect 2:1 is a half sphere", container(SK::Sbs, PK::Equirectangular), std::nullopt,
         size(4096, 2048), false, hint(180, L::SbsFull, Explicit, LeftFirst)},
        {"tb equirect square", container(SK::Tb, PK::Equirectangular), std::nullopt, size(4096, 4096), false,
         hint(360, L::TbFull, Explicit, LeftFirst)},
        {"shorter side 399", container(SK::Sbs), std::nullopt, size(1419, 399), false,
         hint(0, L::SbsHalf, Explicit, LeftFirst)},
        {"tb rule on two stacked 16:9", container(SK::Tb), std::nullopt, size(1920, 2160), false,
         hint(0, L::TbFull, Explicit, LeftFirst)},
        {"mono container yields to a name", container(SK::Mono), named("a_hsbs.mkv"), size(1920, 1080), false,
         hint(0, L::SbsHalf, Explicit, Unstated)},
        {"mono container, no name", container(SK::Mono, PK::HalfEquirectangular), std::nullopt, {}, false,
         hint(180, L::TwoD, Explicit, Unstated)},
        {"sbs container: degrees only from the container", container(SK::Sbs), named("a_sbs_360.mkv"),
         size(3840, 1080), false, hint(0, L::SbsFull, Explicit, LeftFirst)},
        {"dual stream whatever the name", container(SK::DualStream), named("a_tab_lr.mkv"), size(1920, 1080), false,
         hint(0, L::SbsFull, Explicit, Unstated)},
        {"video: bare _sbs on 16:9 is squeezed", container(std::nullopt), named("a_sbs.mkv"), size(1920, 1080), true,
         hint(0, L::SbsHalf, Explicit, Unstated)},
        {"picture: bare _sbs stays full", container(std::nullopt), named("a_sbs.mkv"), size(1920, 1080), false,
         hint(0, L::SbsFull, Explicit, Unstated)},
        {"name sphere without container sphere", container(std::nullopt), named("a_hsbs_vr180.mp4"), {}, false,
         hint(180, L::SbsHalf, Explicit, Unstated)},
        {"swapped eyes", [] { auto c = container(SK::RowInterleaved); c.swap_eyes = true; return c; }(),
         std::nullopt, {}, false, hint(0, L::RowInterleaved, Explicit, EyeOrder::RightFirst)},
        {"checkerboard", container(SK::Checkerboard), named("a_sbs.mkv"), {}, false,
         hint(0, StereoLayout::precomposited(PreCompositedKind::Checkerboard), Explicit, Unstated)},
        {"equirect with crop", [] { auto c = container(std::nullopt, PK::Equirectangular); c.horizontal_crop = true; return c; }(),
         std::nullopt, size(4000, 1000), false, hint(180, L::TwoD, Explicit, Unstated)},
        {"equirect zero width", container(std::nullopt, PK::Equirectangular), std::nullopt, size(0, 1000), false,
         hint(180, L::TwoD, Explicit, Unstated)},
        {"equirect unknown size", container(std::nullopt, PK::Equirectangular), std::nullopt, {}, false,
         hint(360, L::TwoD, Explicit, Unstated)},
    };
    for (const Case& c : cases) {
        const FormatHint decided = decide_stereo_format(c.container, c.name, format_aspect_guess(c.size), c.size, c.refine);
        EXPECT_EQ(decided, c.expected) << c.what << ": got " << layout_name(decided.layout) << " "
                                       << decided.sphere_degrees;
    }
}

TEST(DecideStereoFormat, AspectGuessOnlyWithoutContainerStereo) {
    const auto guess = format_aspect_guess(size(3840, 1080));
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->layout, L::SbsFull);
    EXPECT_EQ(format_aspect_guess(size(1920, 2160))->layout, L::TbFull);
    EXPECT_FALSE(format_aspect_guess(size(1920, 1080)));
    EXPECT_FALSE(format_aspect_guess(size(1400, 398)));
    EXPECT_EQ(decide_stereo_format(container(std::nullopt), std::nullopt, guess, size(3840, 1080), true),
              hint(0, L::SbsFull, Explicit, Unstated));
}

TEST(SqueezedLayoutFromAspect, NearestCommonShape) {
    EXPECT_EQ(squeezed_layout_from_aspect(false, 1920, 1080, true, true), L::SbsHalf);
    EXPECT_EQ(squeezed_layout_from_aspect(false, 3840, 1080, true, true), L::SbsFull);
    EXPECT_EQ(squeezed_layout_from_aspect(true, 1920, 1080, true, true), L::TbHalf);
    EXPECT_EQ(squeezed_layout_from_aspect(true, 1920, 2160, true, true), L::TbFull);
    EXPECT_EQ(squeezed_layout_from_aspect(false, 0, 1080, true, true), L::SbsFull);
    EXPECT_EQ(squeezed_layout_from_aspect(false, 0, 1080, true, false), L::SbsHalf);
    // 2.39:1 per view only counts with the wide shapes: 4.78 full reading vs 2.39 squeezed
    EXPECT_EQ(squeezed_layout_from_aspect(false, 4780, 1000, true, false), L::SbsFull);
    // 2:1 frame: the full reading is square (exact), the squeezed one is 2.0 (exact): a tie
    EXPECT_EQ(squeezed_layout_from_aspect(false, 2000, 1000, false, true), L::SbsFull);
    EXPECT_EQ(squeezed_layout_from_aspect(false, 2000, 1000, false, false), L::SbsHalf);
}

TEST(ProjectionNames, StoredNamesRoundTripAndLenses) {
    for (int i = 0; i < 16; ++i) {
        const auto projection = static_cast<Projection>(i);
        EXPECT_EQ(projection_from_stored_name(projection_stored_name(projection)), projection);
    }
    EXPECT_EQ(projection_stored_name(Projection::EquiAngularCubemap), "eac");
    EXPECT_EQ(projection_stored_name(Projection::Equirect180), "vr180");
    EXPECT_FALSE(projection_from_stored_name("VR180"));
    EXPECT_FALSE(fisheye_lens(Projection::Equirect360));
    EXPECT_EQ(fisheye_lens(Projection::Fisheye360)->circles, 2u);
    EXPECT_FLOAT_EQ(fisheye_lens(Projection::Fisheye190)->half_angle_rad, 1.6580628f);
    EXPECT_EQ(fisheye_lens(Projection::Fisheye180Orthographic)->mapping, FisheyeMapping::Orthographic);
    EXPECT_EQ(layout_name(StereoLayout::precomposited(PreCompositedKind::Anaglyph)), "PreComposited3D(Anaglyph)");
}

}  // namespace
}  // namespace nuvra::detection
