#include "app/render_loop/stereo_recheck/stereo_recheck.h"

#include <algorithm>
#include <cstring>

#include "ffmpeg_util/decoded_frame.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::stereo_recheck {
namespace {

using namespace std::chrono_literals;
using Verdict = detection::StereoPixelVerdict;

constexpr const char* kLogTarget = "nuvra::app::render_loop::stereo_recheck";
constexpr MediaTime kWindow = std::chrono::duration_cast<MediaTime>(2s);
constexpr MediaTime kWait = std::chrono::duration_cast<MediaTime>(30s);
constexpr MediaTime kHandOverEvery = std::chrono::duration_cast<MediaTime>(250ms);
constexpr std::uint32_t kSmallestSide = 96;
constexpr std::uint32_t kAgreeingFindings = 5;
constexpr std::uint8_t kNoFinding = 3;

std::uint8_t code_of(const Verdict& verdict) { return static_cast<std::uint8_t>(verdict.kind); }

}  // namespace

StereoRecheck::~StereoRecheck() { end(); }

void StereoRecheck::arm(RecheckStart start) {
    end();
    NUVRA_LOG_INFO(kLogTarget,
                   "stereo recheck: the first frame was inconclusive - checking playback for {} s from the first frame with "
                   "something to read, waiting up to {} s for one",
                   2, 30);
    armed_ = std::move(start);
}

void StereoRecheck::retire() { end(); }

void StereoRecheck::on_seek() {
    if (!armed_) return;
    NUVRA_LOG_INFO(kLogTarget, "stereo recheck: ended by a seek - the opening verdict stays");
    end();
}

void StereoRecheck::end() {
    armed_.reset();
    start_position_.reset();
    first_readable_.reset();
    last_handed_.reset();
    last_code_.reset();
    same_count_ = 0;
    frame_with_worker_ = false;
    // Closing the request queue ends the worker by itself; it is never waited for.
    jobs_.reset();
    verdicts_.reset();
    if (worker_) {
        worker_->detach();
        worker_.reset();
    }
}

bool StereoRecheck::hand_over(const ffmpeg_util::DecodedFrame& frame, MediaTime position) {
    if (!jobs_) {
        auto [job_sender, job_receiver] = make_channel<detection::StereoVerifyJob>();
        auto [verdict_sender, verdict_receiver] = make_channel<Verdict>();
        auto worker = start_(std::move(job_receiver), std::move(verdict_sender));
        if (!worker) {
            NUVRA_LOG_WARN(kLogTarget, "stereo recheck: no thread to verify on ({})", worker.error().text());
            end();
            return false;
        }
        jobs_.emplace(std::move(job_sender));
        verdicts_.emplace(std::move(verdict_receiver));
        worker_.emplace(std::move(*worker));
    }
    const auto& plane = frame.planes[0];
    detection::StereoVerifyJob job{.luma = std::vector<std::uint8_t>(plane.buffer.data(), plane.buffer.data() + plane.buffer.size()),
                                   .stride = plane.stride_bytes,
                                   .width = frame.width,
                                   .height = frame.height,
                                   .sample_depth = static_cast<std::uint8_t>(frame.bit_depth > 8 ? detection::SampleDepth::Bits10
                                                                                                   : detection::SampleDepth::Bits8),
                                   .check_side_by_side = armed_->plan == PixelCheckPlan::SideBySide || armed_->plan == PixelCheckPlan::Both,
                                   .check_over_under = armed_->plan == PixelCheckPlan::TopBottom || armed_->plan == PixelCheckPlan::Both};
    if (!jobs_->send(std::move(job))) return false;
    last_handed_ = position;
    frame_with_worker_ = true;
    return true;
}

std::optional<StereoDecision> StereoRecheck::step(const ffmpeg_util::DecodedFrame* frame, MediaTime position, bool set_by_hand) {
    if (!armed_) return std::nullopt;
    if (!start_position_) start_position_ = position;
    if (verdicts_) {
        if (const std::optional<Verdict> verdict = verdicts_->try_receive()) {
            frame_with_worker_ = false;
            const std::uint8_t code = code_of(*verdict);
            if (code != kNoFinding) {
                if (!first_readable_) first_readable_ = last_handed_;
                same_count_ = last_code_ == code ? same_count_ + 1 : 1;
                last_code_ = code;
                const bool clear_pair = verdict->is_confirmed() && verdict->clear;
                const bool agreeing = same_count_ >= kAgreeingFindings && last_handed_ && first_readable_ &&
                                      *last_handed_ - *first_readable_ <= kWindow;
                if (clear_pair || agreeing) {
                    const StereoDecision opening = armed_->opening;
                    const StereoDecision decided =
                        load_file::stream_layout_choice(opening, *verdict, armed_->display_width, armed_->display_height);
                    const auto ms = (position - *start_position_).count() / 10'000;
                    std::optional<StereoDecision> replacing;
                    if (set_by_hand) {
                        NUVRA_LOG_INFO(kLogTarget, "stereo recheck: not applied - the viewer set this source by hand");
                    } else if (decided.layout == opening.layout) {
                        NUVRA_LOG_INFO(kLogTarget, "stereo recheck: the frames agree with the opening verdict {} after {} ms",
                                       detection::layout_name(opening.layout), ms);
                    } else {
                        NUVRA_LOG_INFO(kLogTarget, "stereo recheck: {} after {} ms of playback - replacing the opening verdict {}",
                                       detection::layout_name(decided.layout), ms, detection::layout_name(opening.layout));
                        replacing = decided;
                    }
                    end();
                    return replacing;
                }
            }
        }
    }
    const MediaTime limit = first_readable_ ? *first_readable_ + kWindow : *start_position_ + kWait;
    if (position > limit) {
        if (frame_with_worker_) return std::nullopt;  // its verdict may still decide
        if (first_readable_)
            NUVRA_LOG_INFO(kLogTarget,
                           "stereo recheck: neither {} frames agreed nor one showed a clear pair within the window - the opening "
                           "verdict stays",
                           kAgreeingFindings);
        else
            NUVRA_LOG_INFO(kLogTarget, "stereo recheck: no frame had anything to read within {} s - the opening verdict stays", 30);
        end();
        return std::nullopt;
    }
    if (frame && frame->has_planes() && std::max(frame->width, frame->height) >= kSmallestSide && !frame_with_worker_ &&
        (!last_handed_ || position - *last_handed_ >= kHandOverEvery))
        hand_over(*frame, position);
    return std::nullopt;
}

}  // namespace nuvra::app::render_loop::stereo_recheck
