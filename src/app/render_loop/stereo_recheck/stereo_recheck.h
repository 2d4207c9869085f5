// The stereo re-check during playback: when the pixel check of a video's first frame found
// nothing to read, the first seconds of playback are checked instead. Frames are copied to the
// "stereo-recheck" worker (one at a time, at most every 0.25 s), which runs the halves test; a
// clear pair, or five equal findings within 2 s of the first frame with something to read,
// decide. The opening verdict stays when nothing decides within the window (30 s without any
// finding), on a seek, or when the worker cannot start. The render thread never waits for the
// worker. Log target nuvra::app::render_loop::stereo_recheck. Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/render_loop/load_file/stereo_decision.h"
#include "core/channel.h"
#include "core/media_time.h"
#include "core/result.h"
#include "core/thread.h"
#include "video/video_source.h"

namespace nuvra::app::render_loop::stereo_recheck {

using load_file::PixelCheckPlan;
using load_file::StereoDecision;

// What the load step arms the re-check with.
struct RecheckStart {
    StereoDecision opening;
    PixelCheckPlan plan = PixelCheckPlan::None;
    std::uint32_t display_width = 0, display_height = 0;
    std::string path;
    std::uint8_t projection = 255;
    video::FrameRef first_frame;  // kept alive while the re-check runs
};

// The worker's side, replaceable in tests: starts a thread that answers each job with a verdict.
using StartWorker = std::function<Result<NamedThread>(Receiver<detection::StereoVerifyJob>, Sender<detection::StereoPixelVerdict>)>;

class StereoRecheck {
public:
    explicit StereoRecheck(StartWorker start = detection::start_stereo_recheck_thread) : start_(std::move(start)) {}
    ~StereoRecheck();
    StereoRecheck(const StereoRecheck&) = delete;
    StereoRecheck& operator=(const StereoRecheck&) = delete;

    // Logs the re-check's start and arms it.
    void arm(RecheckStart start);
    bool is_armed() const { return armed_.has_value(); }
    // Ends it without a change (another file opens).
    void retire();
    // A seek ends it; the opening verdict stays.
    void on_seek();

    // One displayed frame at `position`. A decision that replaces the opening verdict when one is
    // to be applied (the caller runs the format choice again). `set_by_hand`: the viewer chose
    // this source's format in the session.
    std::optional<StereoDecision> step(const ffmpeg_util::DecodedFrame* frame, MediaTime position, bool set_by_hand);

private:
    void end();
    bool hand_over(const ffmpeg_util::DecodedFrame& frame, MediaTime position);

    StartWorker start_;
    std::optional<RecheckStart> armed_;
    std::optional<MediaTime> start_position_, first_readable_, last_handed_;
    std::optional<std::uint8_t> last_code_;
    std::uint32_t same_count_ = 0;
    bool frame_with_worker_ = false;
    std::optional<Sender<detection::StereoVerifyJob>> jobs_;
    std::optional<Receiver<detection::StereoPixelVerdict>> verdicts_;
    std::optional<NamedThread> worker_;
};

}  // namespace nuvra::app::render_loop::stereo_recheck
