#include <gtest/gtest.h>

#include <string>

#include "detection/fisheye_hint.h"
#include "detection/name_tags.h"

namespace nuvra::detection {
namespace {

using L = LayoutKind;

struct NameCase {
    std::string name;
    std::optional<StereoLayout> layout;  // nothing: no hint at all
    std::uint32_t degrees = 0;
    bool squeeze_unstated = false;
    EyeOrder eye = EyeOrder::Unstated;
};

TEST(NameLayoutHints, TokensAndTheirDecisions) {
    const auto composited = StereoLayout::precomposited;
    const NameCase cases[] = {
        {"SBS", std::nullopt},
        {"Movies_SBS", L::SbsFull, 0, true},
        {"3D.SBS", L::SbsFull, 0, true},
        {"clip_tb", L::TbFull, 0, true},
        {"clip_tb.mkv", L::TbFull, 0, true},
        {"clip_tb-x", L::TbFull, 0, true},
        {"clip_tb_2024", std::nullopt},
        {"clip_tab_2024", L::TbFull, 0, true},
        {"clip_sbsx", L::SbsFull, 0, true},
        {"clip_hsbs_extra", L::SbsHalf},
        {"clip_half_sbs_360.mp4", L::SbsHalf, 360},
        {"clip_3d_sbs.mkv", L::SbsFull, 0, true},
        {"clip_2x1.mkv", L::SbsFull},
        {"clip_half_2x1.mkv", L::SbsHalf},
        {"clip_1x2.mkv", L::TbFull},
        {"clip_vr.mp4", L::SbsFull, 180},
        {"clip_vr360.mp4", L::TwoD, 360},
        {"clip_hsbs_vr180.mp4", L::SbsHalf, 180},
        {"clip.jps", L::SbsFull, 0, false, EyeOrder::RightFirst},
        {"clip_lr.mp4", std::nullopt},
        {"clip_tab_lr.mp4", L::TbFull, 0, true, EyeOrder::LeftFirst},
        {"clip_sbs_rl.mp4", L::SbsFull, 0, true, EyeOrder::RightFirst},
        {"clip_field-seq.ts", L::RowInterleaved},
        {"clip_field_sequential.ts", L::RowInterleaved},
        {"clip_row-interleaved.ts", L::RowInterleaved},
        {"clip_frame_sequential.ts", composited(PreCompositedKind::FrameSequential)},
        {"clip_Anaglyph.jpg", composited(PreCompositedKind::Anaglyph)},
        {"clip_column_interleaved.png", composited(PreCompositedKind::ColumnInterleaved)},
        {"clip_rgbd.png", L::Rgbd},
        {"clip_hou_180.mp4", L::TbHalf, 180},
        {"clip_ftab_360.mp4", L::TbFull, 360},
        {"clip_ou.mp4", L::TbFull, 0, true},
    };
    for (const NameCase& c : cases) {
        const NameHint hint = name_layout_hints(c.name);
        ASSERT_EQ(hint.has_value(), c.layout.has_value()) << c.name;
        if (!hint) continue;
        EXPECT_EQ(hint->hint.layout, *c.layout) << c.name << ": " << layout_name(hint->hint.layout);
        EXPECT_EQ(hint->hint.sphere_degrees, c.degrees) << c.name;
        EXPECT_EQ(hint->squeeze_unstated, c.squeeze_unstated) << c.name;
        EXPECT_EQ(hint->hint.eye_order, c.eye) << c.name;
        EXPECT_EQ(hint->hint.certainty, LayoutCertainty::Explicit) << c.name;
    }
}

TEST(FisheyeHint, FirstMatchingPattern) {
    const std::pair<std::string, std::optional<Projection>> cases[] = {
        {"trip_MKX22.mp4", Projection::Fisheye220},
        {"trip_mkx220.mp4", std::nullopt},
        {"trip_fisheye_360.mp4", Projection::Fisheye360},
        {"trip_dualfisheye.mp4", Projection::Fisheye180},
        {"trip_fisheye.mp4", Projection::Fisheye180},
        {"trip_f180.mp4", Projection::Fisheye180},
        {"trip_180f.mp4", Projection::Fisheye180},
        {"trip_rf52.mp4", Projection::Fisheye190},
        {"trip_vrca220.mp4", Projection::Fisheye220},
        {"Trip fisheye190.mp4", Projection::Fisheye190},
        {"trip fisheye 190.mp4", Projection::Fisheye180},
        {"trip fish 190.mp4", std::nullopt},
        {"Fisheye", std::nullopt},
        {"Trip fisheye", Projection::Fisheye180},
        {"Trip-fisheye", Projection::Fisheye180},
        {"trip_mkx200", Projection::Fisheye200},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(fisheye_hint(name), expected) << name;
}

TEST(MeaningfulPathName, FileFolderOrNothing) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"D:\\Clips\\a_sbs.mkv", "a_sbs.mkv"},
        {"D:\\Clips_SBS\\a.mkv", "Clips_SBS"},
        {"/media/Trips_vr180/day1/a.mp4", "Trips_vr180"},
        {"/media/Trip fisheye/a.mp4", "Trip fisheye"},
        {"D:\\Clips\\pack_sbs.zip\\inner_sbs\\a.mkv", std::nullopt},
        {"/Clips_SBS/pack.tar.gz/a.mkv", "Clips_SBS"},
        {"relative\\Clips_SBS\\a.mkv", std::nullopt},
        {"http://host/Clips_SBS/a.mkv", std::nullopt},
        {"http://host/Clips/a_sbs.mkv", "a_sbs.mkv"},
        {"\\\\server_sbs\\share\\a.mkv", std::nullopt},
        {"\\\\server\\share_sbs\\a.mkv", "share_sbs"},
        {"", std::nullopt},
        {"a_tab.mp4", "a_tab.mp4"},
    };
    for (const auto& [path, expected] : cases) {
        const auto name = meaningful_path_name(path);
        EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, expected) << path;
    }
}

TEST(StripFormatTag, OneTagOrTwoWithASphere) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"trip_sbs_vr180", "trip"},       {"trip_vr180_sbs", "trip"},
        {"trip_half_sbs_full_sbs", "trip_half_sbs"}, {"trip_vr_vr360", "trip_vr"},
        {"trip_sbs_180", "trip"},         {"trip", "trip"},
        {"trip.3D.HSBS", "trip"},         {"trip_sbs_extra", "trip_sbs_extra"},
    };
    for (const auto& [stem, expected] : cases) EXPECT_EQ(strip_format_tag(stem), expected) << stem;
    EXPECT_EQ(find_format_tag("trip_sbs_vr180"), "trip_sbs");
    EXPECT_EQ(find_format_tag("trip_Anaglyph"), "trip");
}

}  // namespace
}  // namespace nuvra::detection
