// Ambient background, visualizer and depth keys, and the depth Test Lab's keys.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(DepthSettingsTest, OlderIdsAreReadAndWrittenAsTheirPresentIds) {
    struct Case {
        const char* key;
        const char* id;
        const char* written_id;
    };
    const Case cases[] = {
        {"ambient_background_mode", "off", "solid-black"},
        {"ambient_background_mode", "solid-sample", "solid-sampled"},
        {"ambient_background_mode", "solid-magenta", "virtual-desktop-passthrough"},
        {"ambient_background_mode", "cover-blur", "cover-blur"},
        {"per_file_storage", "ntfs-ads", "attached-to-file"},
        {"per_file_storage", "filename-suffix", "filename-suffix"},
        {"transparency_backdrop", "green", "green"},
        {"visualizer_world", "arcade-drive", "arcade-drive"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Json object = written(read_text(std::string("{\"") + c.key + "\": \"" + c.id + "\"}"));
        EXPECT_EQ(object[c.key], c.written_id) << c.id;
        EXPECT_EQ(log.settings_lines(), 0u);
    }
}

TEST(DepthSettingsTest, RejectedIdsListEveryAcceptedId) {
    LogCapture log;
    const SettingsSnapshot read = read_text(R"({"ambient_background_mode": "blur", "per_file_storage": "xmp",
        "transparency_backdrop": "grey", "visualizer_world": "Swarm", "prefer_cover_art": "no"})");
    EXPECT_EQ(read, SettingsSnapshot{});
    EXPECT_TRUE(log.has(rejection(
        "ambient_background_mode",
        "unknown variant `blur`, expected one of `off`, `solid-black`, `solid-dark-gray`, `solid-gray`, `solid-white`, "
        "`solid-sample`, `solid-sampled`, `edge-blur`, `mirror-blur`, `cover-blur`, `solid-magenta`, "
        "`virtual-desktop-passthrough`")));
    EXPECT_TRUE(log.has(rejection("per_file_storage", "unknown variant `xmp`, expected one of `off`, `attached-to-file`, "
                                                      "`ntfs-ads`, `xmp-sidecar`, `filename-suffix`")));
    EXPECT_TRUE(log.has(rejection("transparency_backdrop", "unknown variant `grey`, expected one of `checkerboard`, "
                                                           "`black`, `dark-gray`, `white`, `green`")));
    EXPECT_TRUE(log.has("settings field `visualizer_world` rejected (unknown variant `Swarm`"));
    EXPECT_TRUE(log.has("settings field `prefer_cover_art` rejected"));
}

TEST(DepthSettingsTest, OlderPerImageStorageKey) {
    struct Case {
        const char* json;
        PerFileStorage expected;
        bool rejected_under_present_key;
    };
    const Case cases[] = {
        {R"({"per_image_storage": "xmp-sidecar"})", PerFileStorage::XmpSidecar, false},
        {R"({"per_image_storage": "xmp-sidecar", "per_file_storage": "off"})", PerFileStorage::Off, false},
        {R"({"per_image_storage": 5})", PerFileStorage::Off, true},
        {R"({"per_image_storage": "ntfs-ads"})", PerFileStorage::AttachedToFile, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const SettingsSnapshot read = read_text(c.json);
        EXPECT_EQ(read.depth.per_file_storage, c.expected) << c.json;
        EXPECT_EQ(log.has("settings field `per_file_storage` rejected"), c.rejected_under_present_key) << c.json;
        EXPECT_FALSE(log.has("per_image_storage"));
        EXPECT_FALSE(written(read).contains("per_image_storage"));
    }
}

TEST(DepthSettingsTest, ModelIdsAreKeptAsWrittenAndResolutionsAreU32) {
    LogCapture log;
    SettingsSnapshot read = read_text(R"({"depth_model_id": "my-model", "stills_depth_model_id": "",
        "sphere_depth_model_id": "da-v2-small-fp16", "inference_resolution": 0, "stills_inference_resolution": 728})");
    EXPECT_EQ(read.depth.depth_model_id, "my-model");
    EXPECT_EQ(read.depth.stills_depth_model_id, "");
    EXPECT_EQ(read.depth.sphere_depth_model_id, "da-v2-small-fp16");
    EXPECT_EQ(read.depth.inference_resolution, 0u);
    EXPECT_EQ(read.depth.stills_inference_resolution, 728u);
    EXPECT_EQ(log.settings_lines(), 0u);
    EXPECT_EQ(written(read)["depth_model_id"], "my-model");

    for (const char* bad : {"518.0", "-1", "4294967296", "\"518\""}) {
        LogCapture bad_log;
        read = read_text(std::string(R"({"inference_resolution": )") + bad + "}");
        EXPECT_EQ(read.depth.inference_resolution, 518u) << bad;
        EXPECT_TRUE(bad_log.has("settings field `inference_resolution` rejected")) << bad;
    }
    const Json defaults = written(SettingsSnapshot{});
    EXPECT_EQ(defaults["inference_resolution"], 518u);
    EXPECT_TRUE(defaults["inference_resolution"].is_number_unsigned());
    EXPECT_EQ(backdrop_id(TransparencyBackdrop::DarkGray), "dark-gray");
    EXPECT_EQ(backdrop_id(TransparencyBackdrop::Checkerboard), "checkerboard");
}

TEST(TestLabSettingsTest, DefaultsOfAFileWithoutItsKeys) {
    const TestLabSettings lab = read_text("{}").test_lab;
    EXPECT_TRUE(lab.screen_plane_follows_subject && lab.fine_structure && lab.background_smoothing &&
                lab.reshape_smoothing && lab.edge_plateau && lab.edge_width_adaptive && lab.edge_contrast_hold);
    EXPECT_FALSE(lab.depth_upscale);
    EXPECT_EQ(lab.edge_dilation_override, std::nullopt);
    EXPECT_EQ(lab.line_correction, LineCorrectionMode::Off);
    EXPECT_EQ(lab.streamline_mean_strength, 1.0f);
    EXPECT_EQ(lab.segment_median_strength, 0.7f);
}

TEST(TestLabSettingsTest, SingleLineCorrectionStrengthGoesToTheChosenMode) {
    struct Case {
        const char* json;
        LineCorrectionMode mode;
        float streamline;
        float segment;
        const char* rejected;
    };
    const Case cases[] = {
        {R"({"line_correction": "segment-median", "line_correction_strength": 0.4})",
         LineCorrectionMode::SegmentMedian, 1.0f, 0.4f, ""},
        {R"({"line_correction": "segment-median", "line_correction_strength": 0.4, "segment_median_strength": 0.9})",
         LineCorrectionMode::SegmentMedian, 1.0f, 0.9f, ""},
        {R"({"line_correction_strength": 0.4})", LineCorrectionMode::Off, 1.0f, 0.7f, ""},
        {R"({"line_correction": "streamline-mean", "line_correction_strength": 2})",
         LineCorrectionMode::StreamlineMean, 1.0f, 0.7f, ""},
        {R"({"line_correction": "streamline-mean", "line_correction_strength": 0.25})",
         LineCorrectionMode::StreamlineMean, 0.25f, 0.7f, ""},
        {R"({"line_correction": "streamline-mean", "line_correction_strength": "x"})",
         LineCorrectionMode::StreamlineMean, 1.0f, 0.7f, "streamline_mean_strength"},
        {R"({"line_correction": true, "line_correction_strength": 0.4})", LineCorrectionMode::Off, 1.0f, 0.7f,
         "line_correction"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const SettingsSnapshot read = read_text(c.json);
        EXPECT_EQ(read.test_lab.line_correction, c.mode) << c.json;
        EXPECT_EQ(read.test_lab.streamline_mean_strength, c.streamline) << c.json;
        EXPECT_EQ(read.test_lab.segment_median_strength, c.segment) << c.json;
        EXPECT_EQ(log.settings_lines(), *c.rejected ? 1u : 0u) << c.json;
        if (*c.rejected) {
            EXPECT_TRUE(log.has("settings field `" + std::string(c.rejected) + "` rejected")) << c.json;
        }
        EXPECT_FALSE(written(read).contains("line_correction_strength"));
    }
}

TEST(TestLabSettingsTest, NumbersAreClampedAsRead) {
    struct Case {
        const char* key;
        const char* value;
        double expected_written;
    };
    const Case cases[] = {
        {"window_recovery", "0", 0.05},       {"edge_inset", "1", 0.25},        {"edge_contrast_reach", "2", 4.0},
        {"edge_contrast_reach", "20", 12.0},  {"border_gradient", "0.9", 0.5},  {"edge_plateau_blur", "-1", 0.0},
        {"edge_contrast", "0.8", 0.75},       {"edge_dilation_override", "5", 3.0},
        {"edge_dilation_override", "-1", 0.0}, {"edge_dilation_override", "1.52", 1.5},
        {"segment_median_strength", "1.5", 1.0},
    };
    for (const Case& c : cases) {
        const Json object = written(read_text(std::string("{\"") + c.key + "\": " + c.value + "}"));
        EXPECT_DOUBLE_EQ(object[c.key].get<double>(), c.expected_written) << c.key << " " << c.value;
    }
    EXPECT_EQ(written(SettingsSnapshot{})["edge_contrast_reach"].dump(), "6.0");
}

TEST(TestLabSettingsTest, EdgeDilationOverrideIsNullWhileAbsent) {
    for (const char* absent : {R"({"edge_dilation_override": null})", R"({})"}) {
        LogCapture log;
        const SettingsSnapshot read = read_text(absent);
        EXPECT_EQ(read.test_lab.edge_dilation_override, std::nullopt);
        EXPECT_EQ(log.settings_lines(), 0u);
        EXPECT_TRUE(written(read).at("edge_dilation_override").is_null());
    }
    for (const char* refused : {R"({"edge_dilation_override": "1"})", R"({"edge_dilation_override": true})"}) {
        LogCapture log;
        EXPECT_EQ(read_text(refused).test_lab.edge_dilation_override, std::nullopt);
        EXPECT_TRUE(log.has("settings field `edge_dilation_override` rejected"));
    }
    EXPECT_EQ(read_text(R"({"edge_dilation_override": 2})").test_lab.edge_dilation_override, 2.0f);
}

}  // namespace
}  // namespace nuvra::settings::test
