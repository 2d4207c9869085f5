// The render loop's depth: the worker started with the loop and stopped at its end; each frame,
// for a flat source shown in 3D, the kick that turns the picture into the model's input (every
// stride pictures), the hand-over of the finished input to the worker, and the results matched
// to the picture on screen by timestamp and generation and put into the video pipeline. A still
// picture is estimated whole, then, when tiled depth is on and the picture is large, tile by
// tile into its fine depth, which replaces the first estimate when it lands. Render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/depth/hand_off.h"
#include "app/render_loop/depth/worker.h"
#include "app/render_loop/playback/media.h"
#include "app/render_loop/playback/source_mark.h"
#include "app/render_loop/presenter/presenter.h"
#include "app/render_loop/view/depth_choice.h"
#include "core/thread.h"
#include "gpu/device.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"

namespace nuvra::app::render_loop::depth {

// A still picture's depth: its whole-picture pass, then its tiles one at a time.
struct StillDepthOrder {
    std::uint32_t still_id = 0;
    std::uint32_t size = 0;                           // the model's input edge
    std::vector<view::FineDepthTile> tiles;           // in the order they are sent
    std::size_t next_tile = 0;                        // the tile to send once the last one came back
    bool whole_landed = false;
    bool landed = false;
};

struct DepthLoop {
    std::shared_ptr<depth::DepthWorkerLink> link = std::make_shared<depth::DepthWorkerLink>();
    std::shared_ptr<depth::DepthShared> shared = std::make_shared<depth::DepthShared>();
    std::optional<NamedThread> worker;
    depth::DepthHandOff hand_off;
    playback::SourceMark source;  // the source the depth state belongs to
    // The model input being made on the GPU: its submission and the frame it will become.
    std::optional<gpu::SubmissionIndex> kick;
    depth::DepthFrame kicked;
    std::int64_t last_kicked_time = INT64_MIN;  // the picture the last input was asked for
    std::uint64_t frames_since_generation = 0;  // displayed frames
    bool estimate_due = false;
    std::uint64_t generation_seen = UINT64_MAX;
    std::int64_t last_shown_time = INT64_MIN;  // of the video picture shown last frame
    std::optional<StillDepthOrder> still;
    bool carried_installed = false;  // the shown still's own depth map is in the pipeline
    std::uint32_t still_ids = 0;
    std::pair<std::uint8_t, std::int64_t> taskbar_sent{0, 0};  // the launcher button's progress as last sent
    // The model-unavailable reason (catalogue row, status) last told the user; none while a
    // model is usable.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> unavailable_told;
};

// Whether the flat-to-3D road has a model to feed: one is open or being built. Without one
// (none installed, its download failed, running or not possible) nothing is made for it each
// frame and the picture stays flat.
bool has_usable_model(const depth::DepthShared& shared);

// The launcher button's progress (state 0 none, 1 busy, 2 a value in per mille) while the depth
// model downloads: the share of its bytes while they arrive and their size is known, busy while
// the download starts, waits, retries or verifies, none when it is paused or there is none.
std::pair<std::uint8_t, std::int64_t> download_taskbar_progress(const std::optional<nuvra::depth::DownloadProgress>& download);

// The input size of the video depth model at the configured inference resolution: what the first
// flat video will ask the depth stage for.
std::uint16_t video_depth_input_size(const settings::DepthSettings& settings);

// Start-up: the worker on its own thread. A worker that cannot start ends the render thread.
Result<void> start_depth_worker(DepthLoop& depth, const control::SettingsInForce& settings);
// Each frame after playback: kicks of the picture on screen (run on the presenter's device), the
// hand-over of their input and the results into its pipeline; the model download's progress on
// the launcher button; the worker's start failures as notices.
void run_depth(DepthLoop& depth, const playback::MediaState& media, presenter::Presenter& presenter,
               presenter::FrameFacts& frame, const control::SettingsInForce& settings, native::shell::Win32Shell& shell,
               native::shell::SharedWindowState& state);
// A break of the picture stream (a seek): the generation moves on and both slots are emptied.
void break_depth_stream(DepthLoop& depth);
// Teardown: the worker is told to stop and joined.
void stop_depth_worker(DepthLoop& depth);

}  // namespace nuvra::app::render_loop::depth
