// Capture, stream and adapter keys; video export keys; addresses kept without credentials.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

constexpr const char* kDelayDefault = R"({"file": true, "webcam": false, "screen": false, "stream": true})";

TEST(CaptureSettingsTest, Keys) {
    check_written_defaults({{"preferred_webcam_audio_device", "-"}, {"depth_match_delay", kDelayDefault},
                            {"max_depth_fps", "0"}, {"webcam_device_formats", "-"}, {"recent_stream_urls", "-"},
                            {"preferred_gpu_adapter", "-"}});
    const std::string format = R"({"width": 1920, "height": 1080, "fps_num": 30000, "fps_den": 1001})";
    check_key_cases({
        {"preferred_webcam_audio_device", R"("")", R"("")"},
        {"preferred_webcam_audio_device", "null", "-"},
        {"depth_match_delay", R"({"file": false, "webcam": true, "screen": true})",
         R"({"file": false, "webcam": true, "screen": true, "stream": true})"},
        {"depth_match_delay", R"([true, true, false])", R"({"file": true, "webcam": true, "screen": false, "stream": true})"},
        {"depth_match_delay", R"([false, false, false, false])", R"({"file": false, "webcam": false, "screen": false, "stream": false})"},
        {"depth_match_delay", R"({"file": false, "webcam": true})", kDelayDefault, "(missing field `screen`)"},
        {"depth_match_delay", R"([true, false])", kDelayDefault, "invalid length 2, expected struct DepthMatchDelay with 4 elements"},
        {"depth_match_delay", R"({"file": true, "webcam": 1, "screen": false})", kDelayDefault,
         "invalid type: integer `1`, expected a boolean"},
        {"depth_match_delay", "null", kDelayDefault, "invalid type: null, expected struct DepthMatchDelay"},
        {"max_depth_fps", "1000", "240"},
        {"max_depth_fps", "0", "0"},
        {"max_depth_fps", "60", "60"},
        {"max_depth_fps", "30.5", "0", "invalid type: floating point `30.5`, expected u32"},
        {"max_depth_fps", "-1", "0", "invalid value: integer `-1`, expected u32"},
        {"webcam_device_formats", R"({"/dev/video0": )" + format + "}", R"({"/dev/video0": )" + format + "}"},
        {"webcam_device_formats", R"({"cam": [640, 480, 30, 1], "zero": [0, 0, 0, 0]})",
         R"({"cam": {"width": 640, "height": 480, "fps_num": 30, "fps_den": 1},
             "zero": {"width": 0, "height": 0, "fps_num": 0, "fps_den": 0}})"},
        {"webcam_device_formats", R"({"a": {"width": 1, "height": 1, "fps_num": 1}, "b": )" + format + "}",
         R"({"b": )" + format + "}", "settings field `webcam_device_formats` entry `a` rejected (missing field `fps_den`); skipping"},
        {"webcam_device_formats", R"({"a": [1, 2, 3]})", "-", "invalid length 3, expected struct CaptureFormat with 4 elements"},
        {"webcam_device_formats", "[]", "-", "settings field `webcam_device_formats` rejected (not a JSON object)"},
        {"recent_stream_urls", string_array(12, "rtsp://cam/"), string_array(10, "rtsp://cam/")},
        {"recent_stream_urls", R"(["rtsp://a", "   ", " rtsp://b "])", R"(["rtsp://a", " rtsp://b "])"},
        {"recent_stream_urls", R"(["rtsp://a", 1])", "-", "settings field `recent_stream_urls` rejected (invalid type: integer `1`, expected a string)"},
        {"recent_stream_urls", R"(["rtsp://admin:secret@cam.local/live?token=abc&channel=1"])", R"(["rtsp://cam.local/live?channel=1"])"},
        {"preferred_gpu_adapter", R"("AMD Radeon")", R"("AMD Radeon")"},
        {"preferred_gpu_adapter", R"("")", "-"},
        {"preferred_gpu_adapter", "null", "-"},
        {"preferred_gpu_adapter", "5", "-", "settings field `preferred_gpu_adapter` rejected"},
    });
    EXPECT_EQ(read_text(R"({"preferred_gpu_adapter": ""})").capture.preferred_gpu_adapter, std::nullopt);
    SettingsSnapshot settings;
    settings.capture.preferred_gpu_adapter = "";
    settings.capture.recent_stream_urls = {"http://user:pw@host/a.m3u8?sig=1"};
    const Json object = written(settings);
    EXPECT_FALSE(object.contains("preferred_gpu_adapter"));
    EXPECT_EQ(object["recent_stream_urls"], Json::parse(R"(["http://host/a.m3u8"])"));
}

TEST(ExportSettingsTest, Keys) {
    check_written_defaults({{"export_preview_hidden", "false"}, {"export_format", R"("mp4-h265")"},
                            {"export_layout", R"("sbs-full")"}, {"export_scale", R"("full")"},
                            {"export_quality", R"("high")"}, {"export_bitrate_cap", "null"},
                            {"export_depth_model", R"("same-as-video")"}, {"export_inference_resolution", "null"},
                            {"export_keep_chapters", "true"}});
    check_key_cases({
        {"export_preview_hidden", "true", "true"},
        {"export_format", R"("mkv-h264")", R"("mkv-h264")"},
        {"export_format", R"("MP4-H265")", R"("mp4-h265")", "unknown variant `MP4-H265`"},
        {"export_layout", R"("depth-only")", R"("depth-only")"},
        {"export_layout", R"({"freeview-cross": null})", R"("freeview-cross")"},
        {"export_scale", R"({"width": 1280})", R"({"width": 1280})"},
        {"export_scale", R"({"width": 0})", R"({"width": 0})"},
        {"export_scale", R"("half")", R"("half")"},
        {"export_scale", R"({"quarter": null})", R"("quarter")"},
        {"export_scale", R"("width")", R"("full")", "invalid type: unit variant, expected newtype variant"},
        {"export_scale", R"({"width": -1})", R"("full")", "invalid value: integer `-1`, expected u32"},
        {"export_scale", R"({"width": 12.5})", R"("full")", "invalid type: floating point `12.5`, expected u32"},
        {"export_scale", R"("double")", R"("full")", "unknown variant `double`, expected one of `full`, `half`, `quarter`, `width`"},
        {"export_quality", R"("maximum")", R"("maximum")"},
        {"export_bitrate_cap", "8000", "8000"},
        {"export_bitrate_cap", "null", "null"},
        {"export_bitrate_cap", "8001", "null", "settings field `export_bitrate_cap` rejected (8001 kbit/s is not an offered bitrate cap)"},
        {"export_bitrate_cap", "8000.0", "null", "invalid type: floating point `8000.0`, expected u32"},
        {"export_bitrate_cap", "-2000", "null", "invalid value: integer `-2000`, expected u32"},
        {"export_depth_model", R"("da360-base-fp16")", R"("da360-base-fp16")"},
        {"export_depth_model", R"("same-as-photos")", R"("same-as-photos")"},
        {"export_depth_model", R"("bogus")", R"("same-as-video")", "settings field `export_depth_model` rejected (unknown depth model bogus)"},
        {"export_depth_model", "null", R"("same-as-video")", "settings field `export_depth_model` rejected"},
        {"export_inference_resolution", "364", "364"},
        {"export_inference_resolution", "null", "null"},
        {"export_inference_resolution", R"("364")", "null", "settings field `export_inference_resolution` rejected"},
        {"export_keep_chapters", R"("yes")", "true", "settings field `export_keep_chapters` rejected"},
    });
}

}  // namespace
}  // namespace nuvra::settings::test
