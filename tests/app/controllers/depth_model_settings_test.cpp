#include <gtest/gtest.h>

#include "app/controllers/depth_model_settings.h"

namespace nuvra::app::controllers {
namespace {

TEST(DepthModelSettingsTest, StoredIdsSelectCatalogueRows) {
    struct Case {
        const char* video;
        const char* stills;
        const char* sphere;
        DepthModelSelection expected;
    };
    const Case cases[] = {
        {"da-v2-small-fp16", "same-as-video", "da360-small-fp16", {0, std::nullopt, 15}},
        {"midas-dpt-hybrid-fp16", "lotus-depth-d", "same-as-flat", {14, 7, std::nullopt}},
        {"no-such-model", "no-such-model", "no-such-model", {0, std::nullopt, std::nullopt}},
        // 360° rows are no flat models, but serve as sphere models; flat rows serve there too.
        {"da360-small-fp16", "da360-base-fp16", "belmara-fp16", {0, std::nullopt, 10}},
        {"DA-V2-BASE-FP16", "da-v2-base-fp16", "da360-base-fp16", {0, 2, 16}},
    };
    for (const auto& c : cases) {
        settings::DepthSettings depth;
        depth.depth_model_id = c.video;
        depth.stills_depth_model_id = c.stills;
        depth.sphere_depth_model_id = c.sphere;
        const DepthModelSelection got = apply_depth_model_settings(depth);
        EXPECT_EQ(got.video_row, c.expected.video_row) << c.video;
        EXPECT_EQ(got.stills_row, c.expected.stills_row) << c.stills;
        EXPECT_EQ(got.sphere_row, c.expected.sphere_row) << c.sphere;
    }
}

TEST(DepthModelSettingsTest, CaptureWritesRowIdsOrFollowIds) {
    settings::DepthSettings depth;
    capture_depth_model_settings({std::nullopt, std::nullopt, std::nullopt}, depth);
    EXPECT_EQ(depth.depth_model_id, "da-v2-small-fp16");
    EXPECT_EQ(depth.stills_depth_model_id, "same-as-video");
    EXPECT_EQ(depth.sphere_depth_model_id, "same-as-flat");

    capture_depth_model_settings({5, 11, 16}, depth);
    EXPECT_EQ(depth.depth_model_id, "da-v3-mono-large");
    EXPECT_EQ(depth.stills_depth_model_id, "belmara-fp32");
    EXPECT_EQ(depth.sphere_depth_model_id, "da360-base-fp16");
    EXPECT_EQ(apply_depth_model_settings(depth).stills_row, 11u);
}

}  // namespace
}  // namespace nuvra::app::controllers
