#include "app/render_loop/control/open_worker.h"

#include "app/render_loop/control/notices.h"
#include "core/thread.h"
#include "core/url/locator.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::control {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::atomic<std::uint64_t> next_job_id{1};

}  // namespace

Result<void> spawn_detached_worker(std::move_only_function<void()> body) {
    auto thread = NamedThread::start("", std::move(body), ThreadOptions{.stack_bytes = kDefaultStackBytes});
    if (!thread) return std::unexpected(thread.error());
    thread->detach();  // the job ends on its own; its cancel token is how it is stopped
    return {};
}

LoadingOverlayChoice loading_overlay_for(std::string_view locator) {
    if (url::is_stream_locator(locator)) return {"overlay.connectingStream", native::shell::LoadingKind::ConnectingStream};
    const auto extension = url::lowercase_extension(locator);
    if (!extension) return {"overlay.loadingFile"};
    if (url::is_video_extension(*extension)) return {"overlay.loadingVideo"};
    if (url::is_picture_extension(*extension) || url::is_camera_raw_extension(*extension))
        return {"overlay.loadingImage"};
    if (url::is_audio_extension(*extension))
        return {url::is_scene_extension(*extension) ? "overlay.loadingFile" : "overlay.loadingAudio"};
    if (url::is_scene_extension(*extension)) return {"overlay.loadingSplat"};
    return {"overlay.loadingFile"};
}

std::uint64_t start_open_worker(native::shell::SharedWindowState* state, std::string locator,
                                std::optional<media_title::TitleSelection> title,
                                EntryOptions options, std::uint8_t flag_a, std::uint8_t flag_b, OpenWorkerBody body,
                                const SpawnWorker& spawn) {
    const std::uint64_t job_id = next_job_id.fetch_add(1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    if (state) {
        const LoadingOverlayChoice overlay = loading_overlay_for(locator);
        state->loading_overlay.set({.text = i18n::tr(overlay.key).str(), .cancel = cancel, .kind = overlay.kind});
    }
    const std::optional<std::string> name = url::locator_display_name(locator);
    OpenJob job{.locator = std::move(locator),
                .title = std::move(title),
                .options = std::move(options),
                .flag_a = flag_a,
                .flag_b = flag_b,
                .job_id = job_id,
                .cancel = std::move(cancel)};
    auto started = spawn([body = std::move(body), job = std::move(job)]() mutable { body(std::move(job)); });
    if (!started) {
        NUVRA_LOG_ERROR_F(kLogTarget, ({{"job", job_id}, {"locator", name.value_or("")}}),
                          "open worker: failed to spawn thread: {}", started.error().text());
        if (state) {
            report_load_failure(*state,
                                {.key = "toast.skippedUnplayable",
                                 .text = "the opening could not start: " + std::string(started.error().text())},
                                name);
        }
    }
    return job_id;
}

}  // namespace nuvra::app::render_loop::control
