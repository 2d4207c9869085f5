// Opening files made at test time and deciding their format as the load step does: videos of
// each stereo kind (name, container statement, pixels, frame-packed), sound-only files.
#include <chrono>

#include <gtest/gtest.h>

#include "app/render_loop/load_file/load_format.h"
#include "app/render_loop/load_file/opener.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using detection::LayoutKind;
using namespace std::chrono_literals;

class OpenAndDecide : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = new test::TempDir(); }
    static void TearDownTestSuite() { delete folder_; }

    // A half-second clip made once per suite by `filter` (lavfi) with extra output options.
    static std::filesystem::path clip(const std::string& name, const std::string& filter,
                                      std::vector<std::string> options = {}) {
        const auto path = folder_->path() / name;
        if (std::filesystem::exists(path)) return path;
        std::vector<std::string> args{"-f", "lavfi", "-i", filter, "-t", "0.5", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                      "-preset", "ultrafast"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path.string());
        EXPECT_TRUE(test::run_ffmpeg(args)) << name;
        return path;
    }

    // Two equal views of one moving picture, the right one shifted 8 pixels: a true stereo pair.
    static std::string shifted_pair(bool side_by_side, int eye_w, int eye_h, int gap = 0) {
        const std::string stack = side_by_side ? "hstack" : "vstack";
        std::string filter = fmt_pair(eye_w, eye_h);
        if (gap > 0) return filter + ";color=black:s=" + std::to_string(eye_w) + "x" + std::to_string(gap) +
                            ":r=25,format=yuv444p[g];[l][g][r]vstack=inputs=3";
        return filter + ";[l][r]" + stack;
    }
    static std::string fmt_pair(int eye_w, int eye_h) {
        const std::string src = "testsrc2=s=" + std::to_string(eye_w + 8) + "x" + std::to_string(eye_h) + ":r=25,format=yuv444p";
        return src + ",split[a][b];[a]crop=" + std::to_string(eye_w) + ":" + std::to_string(eye_h) + ":0:0[l];[b]crop=" +
               std::to_string(eye_w) + ":" + std::to_string(eye_h) + ":8:0[r]";
    }

    static OpenedMedia open(const std::filesystem::path& path) {
        OpenResult result = open_picked_item(path.string(), OpenContext{});
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
        if (!result) throw std::runtime_error("open failed");
        return std::move(*result);
    }

    static LoadFormat decide(const std::filesystem::path& path, FormatChoiceInputs inputs = {}) {
        OpenedMedia media = open(path);
        video::FrameRef first;
        if (auto* v = std::get_if<OpenedVideo>(&media.source)) {
            EXPECT_TRUE(v->source->wait_for_first_picture(30s));
            for (int i = 0; i < 100 && !first; ++i) {
                first = v->source->pop_frame();
                if (!first) std::this_thread::sleep_for(10ms);
            }
            EXPECT_TRUE(first);
        }
        return decide_load_format(media, path.string(), first.get(), inputs);
    }

    static test::TempDir* folder_;
};
test::TempDir* OpenAndDecide::folder_ = nullptr;

TEST_F(OpenAndDecide, AVideoOpensWithItsSizeAndRate) {
    const auto path = clip("clip.mkv", "testsrc2=s=320x240:r=25");
    OpenedMedia media = open(path);
    ASSERT_EQ(kind_of(media.source), SourceKind::Video);
    const auto& video = std::get<OpenedVideo>(media.source);
    EXPECT_EQ(video.width, 320u);
    EXPECT_EQ(video.height, 240u);
    EXPECT_EQ(video.rate_num / std::max(video.rate_den, 1u), 25u);
    EXPECT_FALSE(media.side.carried_format.has_value());
}

TEST_F(OpenAndDecide, SoundOnlyFilesOpenAsAudio) {
    for (const char* name : {"tone.flac", "tone_without_extension"}) {
        SCOPED_TRACE(name);
        const auto path = folder_->path() / name;
        ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "flac", "-f", "flac",
                                      path.string()}));
        OpenedMedia media = open(path);
        ASSERT_EQ(kind_of(media.source), SourceKind::AudioOnly);
        const auto& audio = std::get<OpenedAudioOnly>(media.source);
        ASSERT_TRUE(audio.duration.has_value());
        EXPECT_NEAR(std::chrono::duration<double>(*audio.duration).count(), 1.0, 0.1);
        test::LogCapture log;
        const LoadFormat format = decide_load_format(media, path.string(), nullptr, {});
        EXPECT_EQ(format.decision.layout.kind, LayoutKind::TwoD);
        EXPECT_TRUE(log.has("format: TwoD fov=0"));
    }
}

TEST_F(OpenAndDecide, ANameTagOnAWideFrameGivesFullSideBySide) {
    const auto path = clip("x_sbs.mkv", "testsrc2=s=3840x1080:r=25");
    const LoadFormat format = decide(path);
    EXPECT_EQ(format.decision.layout.kind, LayoutKind::SbsFull);
    EXPECT_EQ(format.decision.confidence, detection::LayoutCertainty::Explicit);
    EXPECT_EQ(format.plan, PixelCheckPlan::None);  // the name decided; no pixels are read
    EXPECT_EQ(format.choice.mode, ViewMode::SbsFull);
    EXPECT_EQ(format.choice.remembered_sbs, ViewMode::SbsFull);
}

TEST_F(OpenAndDecide, TheContainersStereoStatementDecides) {
    // A plain name and a 16:9 frame: only the Matroska stereo mode says top-bottom.
    const auto path = clip("statement.mkv", "testsrc2=s=1280x720:r=25", {"-metadata:s:v:0", "stereo_mode=top_bottom"});
    test::LogCapture log;
    const LoadFormat format = decide(path);
    EXPECT_TRUE(log.has("container hint: stereo="));
    EXPECT_TRUE(format.decision.layout.is_top_bottom()) << detection::layout_name(format.decision.layout);
    EXPECT_EQ(format.decision.confidence, detection::LayoutCertainty::Explicit);
    EXPECT_EQ(format.plan, PixelCheckPlan::None);
    EXPECT_TRUE(format.choice.mode == ViewMode::TbHalf || format.choice.mode == ViewMode::TbFull);
}

TEST_F(OpenAndDecide, PixelsConfirmAWideFrameWithoutNameTag) {
    const auto pair = clip("holiday.mkv", shifted_pair(true, 1920, 1080));
    const LoadFormat format = decide(pair);
    EXPECT_EQ(format.plan, PixelCheckPlan::SideBySide);
    EXPECT_FALSE(format.arm_recheck);
    EXPECT_EQ(format.decision.layout.kind, LayoutKind::SbsFull);
    EXPECT_EQ(format.choice.mode, ViewMode::SbsFull);

    // The same shape holding one wide picture is refuted by its pixels.
    const auto wide = clip("panorama.mkv", "testsrc2=s=3840x1080:r=25");
    const LoadFormat flat = decide(wide);
    EXPECT_EQ(flat.plan, PixelCheckPlan::SideBySide);
    EXPECT_EQ(flat.decision.layout.kind, LayoutKind::TwoD);
}

TEST_F(OpenAndDecide, AFramePackedPictureLosesItsActiveSpace) {
    // 4:2:0 pictures need even sides; the 2205-line frame is stored 4:4:4.
    const auto path = clip("packed_tab.mkv", shifted_pair(false, 1920, 1080, 45), {"-pix_fmt", "yuv444p"});
    test::LogCapture log;
    const LoadFormat format = decide(path);
    EXPECT_EQ(format.frame_width, 1920u);
    EXPECT_EQ(format.frame_height, 2205u);
    ASSERT_TRUE(format.choice.mode == ViewMode::TbHalf || format.choice.mode == ViewMode::TbFull)
        << input_mode_name(format.choice.mode);
    EXPECT_EQ(format.eye_gap, 45);
    EXPECT_TRUE(log.has("frame packing: 1920x2205 carries a 45-line active space between the eyes; trimming it"));
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file
