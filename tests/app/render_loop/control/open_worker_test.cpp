// The open worker's start: the overlay that says what opens, job ids, the worker thread, and a
// thread that cannot start.
#include <future>

#include <gtest/gtest.h>

#include "app/render_loop/control/open_worker.h"

namespace nuvra::app::render_loop::control {
namespace {

TEST(OpenWorker, TheOverlaySaysWhatKindOfItemOpens) {
    struct Case {
        const char* locator;
        const char* key;
        native::shell::LoadingKind kind;
    };
    using native::shell::LoadingKind;
    for (const Case& c : std::initializer_list<Case>{
             {"rtsp://cam.local/live", "overlay.connectingStream", LoadingKind::ConnectingStream},
             {"https://example.org/clip.mp4", "overlay.connectingStream", LoadingKind::ConnectingStream},  // the stream test comes first
             {"/m/scene.SPX", "overlay.loadingFile", LoadingKind::Opening},                       // sound and scene
             {"/m/scene.ksplat", "overlay.loadingSplat", LoadingKind::Opening},
             {"/m/photo.DNG", "overlay.loadingImage", LoadingKind::Opening},
             {"/m/disc.iso", "overlay.loadingVideo", LoadingKind::Opening},
             {"/m/song.flac", "overlay.loadingAudio", LoadingKind::Opening},
             {"/m/noextension", "overlay.loadingFile", LoadingKind::Opening},
             {"/m/notes.txt", "overlay.loadingFile", LoadingKind::Opening},
         }) {
        const LoadingOverlayChoice choice = loading_overlay_for(c.locator);
        EXPECT_EQ(choice.key, c.key) << c.locator;
        EXPECT_EQ(choice.kind, c.kind) << c.locator;
    }
}

TEST(OpenWorker, JobsRunOnTheirOwnThreadWithIncreasingIds) {
    native::shell::SharedWindowState state;
    std::promise<OpenJob> first, second;
    const std::uint64_t a = start_open_worker(&state, "rtsp://cam/live", {}, {}, 0, 0,
                                              [&](OpenJob job) { first.set_value(std::move(job)); });
    const std::uint64_t b = start_open_worker(&state, "/m/clip.mkv", media_title::BlurayTitle{3}, {.referrer = "r"}, 1, 1,
                                              [&](OpenJob job) { second.set_value(std::move(job)); });
    EXPECT_LT(a, b);
    const OpenJob job = second.get_future().get();
    EXPECT_EQ(job.job_id, b);
    EXPECT_EQ(job.locator, "/m/clip.mkv");
    EXPECT_EQ(job.title, media_title::TitleSelection(media_title::BlurayTitle{3}));
    EXPECT_EQ(job.options.referrer, "r");
    EXPECT_EQ(job.flag_b, 1);
    EXPECT_EQ(first.get_future().get().job_id, a);
    const auto overlay = state.loading_overlay.get();  // the second overlay replaced the first
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->text, "Opening video…");
    EXPECT_EQ(overlay->kind, native::shell::LoadingKind::Opening);
    ASSERT_TRUE(overlay->cancel);
    overlay->cancel->store(true);  // cancelling reaches the job's token
    EXPECT_TRUE(job.cancel->load());
}

TEST(OpenWorker, AWorkerThatCannotStartIsANoticeNotTheEnd) {
    native::shell::SharedWindowState state;
    bool ran = false;
    const SpawnWorker refuse = [](std::move_only_function<void()>) -> Result<void> {
        return fail(ErrorKind::Io, "Resource temporarily unavailable");
    };
    const std::uint64_t id = start_open_worker(&state, "/m/Holiday.mkv", {}, {}, 0, 0, [&](OpenJob) { ran = true; },
                                               refuse);
    EXPECT_GT(id, 0u);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(state.loading_overlay.get());
    std::vector<ui::toasts::QueuedToast> toasts;
    state.toast_queue.drain_into(toasts);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "media-load-error");
    EXPECT_EQ(toasts[0].kind, ui::toasts::ToastKind::Long);
    EXPECT_EQ(toasts[0].text,
              "Skipped Holiday.mkv - the opening could not start: Resource temporarily unavailable");
    // Without a window nothing is shown, and the job still starts.
    std::promise<void> done;
    start_open_worker(nullptr, "/m/a.mkv", {}, {}, 0, 0, [&](OpenJob) { done.set_value(); });
    done.get_future().get();
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
