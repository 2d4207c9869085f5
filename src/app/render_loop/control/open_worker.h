// Opening a media item off the render thread: `start_open_worker` shows a loading overlay that
// says what kind of item is opening, hands the request to a thread of its own and returns its
// job id at once. The caller keeps the newest job id and drops results that carry another;
// cancelling sets the job's token, which the opening polls. Any thread may start a job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/media_time.h"
#include "core/result.h"
#include "media_title/titles.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::control {

// The entry's own options, handed to the opening unchanged.
struct EntryOptions {
    std::optional<MediaTime> start, stop;
    std::string referrer, user_agent;
    bool operator==(const EntryOptions&) const = default;
};

struct OpenJob {
    std::string locator;
    std::optional<media_title::TitleSelection> title;  // the entry's title choice, unchanged
    EntryOptions options;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;  // set when the entry that was open last is opened again
    std::uint64_t job_id = 0;
    std::shared_ptr<std::atomic<bool>> cancel;  // set: the job's result is no longer wanted
};

// The opening itself, run on the job's thread.
using OpenWorkerBody = std::move_only_function<void(OpenJob)>;
// Starts `body` on a new unnamed thread with the default worker stack; an error when it cannot.
using SpawnWorker = std::function<Result<void>(std::move_only_function<void()> body)>;
Result<void> spawn_detached_worker(std::move_only_function<void()> body);

// The overlay's text key for a locator ("overlay.connectingStream", "overlay.loadingVideo", ...)
// and its kind.
struct LoadingOverlayChoice {
    std::string_view key;
    native::shell::LoadingKind kind = native::shell::LoadingKind::Opening;
};
LoadingOverlayChoice loading_overlay_for(std::string_view locator);

// Takes the next job id (unique for the life of the process), shows the loading overlay (when
// `state` exists) and starts `body` with the job. When the thread cannot start, the overlay goes,
// the failure is logged and shown as "media-load-error", and the job id is still returned: a
// helper thread that cannot start never ends the program.
std::uint64_t start_open_worker(native::shell::SharedWindowState* state, std::string locator,
                                std::optional<media_title::TitleSelection> title,
                                EntryOptions options, std::uint8_t flag_a, std::uint8_t flag_b, OpenWorkerBody body,
                                const SpawnWorker& spawn = spawn_detached_worker);

}  // namespace nuvra::app::render_loop::control
