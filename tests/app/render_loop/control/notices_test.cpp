// The render loop's notices: image-profile texts, the auto-crop verdict, the snapshot copy, the
// export's error texts and progress, and the failures to open.
#include <gtest/gtest.h>

#include "app/render_loop/control/notices.h"

namespace nuvra::app::render_loop::control {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> drain(ui::toasts::ToastQueue& queue) {
    std::vector<ui::toasts::QueuedToast> queued;
    queue.drain_into(queued);
    std::vector<std::string> out;
    for (const auto& t : queued) out.push_back(std::string(t.id) + "/" + std::to_string(int(t.kind)) + ": " + t.text);
    return out;
}

TEST(Notices, ImageProfileTexts) {
    ImageProfileResolution r{.profiles = {{1, "Cinema"}, {2, "Bright"}}, .selected = 2, .screen_name = "DELL U2720Q"};
    EXPECT_EQ(profile_switch_line(r), "image profile switched to \"Bright\" for monitor DELL U2720Q");
    r.selected = 7;  // names no profile: empty, not "Standard"
    EXPECT_EQ(selected_entry_label(r), "");
    r.selected.reset();
    EXPECT_EQ(selected_entry_label(r), "Standard");
    r.screen_name.clear();
    EXPECT_EQ(describe_output_target(r), "an unnamed monitor");
    r.screen_index = -1;
    EXPECT_EQ(describe_output_target(r), "the headset");
    r.screen_index = -2;
    EXPECT_EQ(describe_output_target(r), "an unknown screen");
}

TEST(Notices, AutoCropVerdictsReplaceEachOther) {
    SharedWindowState state;
    state.view.current_format = settings::ViewMode::SbsFull;
    apply_auto_crop_result(state, {.kind = AutoCropVerdict::Kind::TooDark});
    apply_auto_crop_result(state, {.kind = AutoCropVerdict::Kind::Applied, .rect = {0, 140, 1920, 800}});
    const auto toasts = drain(state.toast_queue);
    ASSERT_EQ(toasts.size(), 2u);  // the list keeps the later one: both carry the id "auto-crop"
    EXPECT_EQ(toasts[1], "auto-crop/0: Black bars cropped - Shift+C again takes the crop off");
    EXPECT_EQ(state.view.crop.get(), (native::shell::CropRect{0, 140, 1920, 800}));
    EXPECT_TRUE(state.view.crop_in_packed_layout);

    state.view.auto_crop_suppressed = true;
    apply_auto_crop_result(state, {.kind = AutoCropVerdict::Kind::None});
    EXPECT_TRUE(drain(state.toast_queue).empty());
}

TEST(Notices, SnapshotCopyMovesOnlyARunningCopy) {
    ui::toasts::ToastQueue queue;
    std::atomic<std::uint8_t> state{kSnapshotCopying};
    on_snapshot_copied(queue, state, std::nullopt);
    EXPECT_EQ(state, kSnapshotCopied);
    state = 0;  // the UI moved on meanwhile
    on_snapshot_copied(queue, state, std::string("no clipboard owner"));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{
                                "performance-snapshot/0: Performance snapshot copied to clipboard",
                                "performance-snapshot/1: Could not copy snapshot to clipboard - see the log."}));
}

TEST(Notices, ExportErrorTexts) {
    const VideoExportError no_encoder{.kind = VideoExportError::Kind::WriterFailed,
                                      .writer = VideoWriterError{VideoWriterError::NoEncoder{true, 3840, 2160}}};
    ui::toasts::ToastQueue queue;
    report_export_end(queue, ExportOutcome::Failed, "clip.mp4", no_encoder);
    report_export_end(queue, ExportOutcome::Finished, "clip.mp4", std::nullopt);
    EXPECT_EQ(drain(queue),
              (std::vector<std::string>{
                  "video-export/1: The video export failed: this computer has no video encoder for H.265 at 3840x2160",
                  "video-export/0: Video saved: clip.mp4"}));
    EXPECT_EQ(export_error_display({.kind = VideoExportError::Kind::GpuOutOfMemory, .detail = "the depth stage",
                                    .cause = "Out of Memory"}),
              "GPU out of memory while building the depth stage: Out of Memory");
    EXPECT_EQ(export_writer_error_display({VideoWriterError::StepFailed{"writing the trailer", "disk full"}}),
              "writing the trailer failed: disk full");
    EXPECT_EQ(export_writer_error_display({VideoWriterError::StreamMissing{3}}), "the source has no stream 3 to copy");
}

TEST(Notices, ExportProgressEstimatesOnceTheExportMoves) {
    using Clock = ExportProgressTracker::Clock;
    std::uint64_t size = 1000;
    ExportProgressTracker tracker([&](const std::filesystem::path&) { return std::optional(size); });
    EXPECT_EQ(tracker.snapshot(std::nullopt, Clock::now()).end_state, 2u);

    ExportProgressBlock block;
    const ExportProgressSource source{.end = 1000, .output = "/out.mp4", .block = &block, .phase = 2};
    const Clock::time_point t0{};
    block.position = 100;  // the first sample that moved
    block.reached = t0;
    ExportProgress p = tracker.snapshot(source, t0);
    EXPECT_EQ(p.eta_nanos, UINT32_MAX);  // nothing done since the start of progress
    EXPECT_EQ(p.phase, 2);
    EXPECT_EQ(p.file_size, 1000u);

    block.position = 200;  // 100 units in 10 s: 800 more take 80 s
    block.reached = t0 + 10s;
    size = 5000;
    p = tracker.snapshot(source, t0 + 10s);
    EXPECT_EQ(p.eta_secs, 80u);
    EXPECT_EQ(p.position, 200);
    EXPECT_EQ(p.file_size, 5000u);
    p = tracker.snapshot(source, t0 + 10s + 500ms);  // between recomputations: counts down
    EXPECT_EQ(p.eta_secs, 79u);
    EXPECT_EQ(p.eta_nanos, 500'000'000u);
}

TEST(Notices, FailuresToOpenNameTheEntry) {
    EXPECT_EQ(report_unplayable_entry({.key = "toast.skippedUnplayable"}, "broken.mkv"),
              "Skipped broken.mkv - the file may be corrupted or use an unsupported codec");
    EXPECT_EQ(failed_entry_name("https://user:pw@host/a.mkv", std::nullopt), "https://<7 chars redacted>@host/a.mkv");

    SharedWindowState state;
    state.loading_overlay.set({.text = "Opening video…"});
    report_load_failure(state, {.key = "toast.skippedUnplayable", .text = "no video stream"}, "a.mkv");
    report_frame_edit_failure(state);
    EXPECT_FALSE(state.loading_overlay.get());
    EXPECT_EQ(drain(state.toast_queue),
              (std::vector<std::string>{"media-load-error/1: Skipped a.mkv - no video stream",
                                        "frame-edit/1: The frame could not be opened as a photo"}));
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
