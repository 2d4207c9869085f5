// The depth worker's rounds: the wanted estimator (served from the cache, re-pointed, or acquired:
// model file, download, build under the residency rules), then the frame phase that runs the
// model on the newest frame and hands the map back; still pictures' passes go to fine depth.
#include "app/render_loop/depth/worker.h"

#include <algorithm>
#include <thread>

#include <fmt/core.h>

#include "app/render_loop/depth/pacing.h"
#include "app/render_loop/depth/residency.h"
#include "app/render_loop/depth/uncrop.h"
#include "app/render_loop/view/depth_choice.h"
#include "depth/attempt_store.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::depth {

namespace cat = nuvra::depth::catalogue;
namespace fine = nuvra::depth::fine;
using nuvra::depth::DepthErrorKind;
using nuvra::depth::DownloadOutcome;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLog = "nuvra::app::render_loop::depth";

const cat::DepthModelEntry& row_of(std::size_t row) { return cat::depth_models()[std::min(row, cat::kLastDepthModelRow)]; }

float ms_since(Clock::time_point start) { return std::chrono::duration<float, std::milli>(Clock::now() - start).count(); }

struct Wanted {
    std::size_t row = 0;
    std::uint32_t size = 0;
    bool operator==(const Wanted&) const = default;
};

Wanted wanted_estimator(const DepthShared& shared) {
    const DepthModelWish& w = shared.wish;
    view::DepthChoiceInputs in;
    in.depth_model = w.video_model.load();
    in.stills_depth_model = w.stills_model.load();
    in.inference_resolution = w.video_size.load();
    in.stills_inference_resolution = w.stills_size.load();
    in.fp32_models_only = w.fp32_only.load();
    in.source_is_still = shared.still_source.load();
    const view::DepthChoice choice = view::active_depth_model(in, depth_model_vram_estimate);
    return {choice.row, choice.size};
}

// The one model transfer of a model id, with its outcome channel and controls.
struct Transfer {
    std::string model;
    Receiver<DownloadOutcome> outcome;
    std::shared_ptr<nuvra::depth::DownloadControl> control;
};

// The fine depth of the still being refined.
struct FineJob {
    std::uint32_t still_id = 0;
    std::uint32_t size = 0;
    std::uint32_t cell = 1;
    bool over_still_base = false;
    fine::FineDepthGrids grids;
    std::optional<fine::FineDepthImage> image;
    std::optional<fine::ValueRange> range;
};

// A whole-picture map kept as the base of detail passes.
struct BaseMap {
    std::uint32_t still_id = 0;  // 0: the last video-style map of a still source
    std::vector<float> values;   // S x S, the whole picture
    std::uint32_t size = 0;
    std::optional<fine::ValueRange> range;
};

class Worker {
public:
    Worker(DepthWorkerLink& link, DepthShared& shared, EstimatorBackend& backend)
        : link_(link), shared_(shared), backend_(backend) {}

    void run() {
        while (!link_.stop.load()) round();
        end();
    }

private:
    // ---- Rounds ----

    void round() {
        const Wanted want = wanted_estimator(shared_);
        if (device_ && close_for_budget(cache_, *device_)) publish_residency();
        if (!cache_.empty() && cache_.front().row == want.row && cache_.front().size == want.size) {
            link_.preload_request = false;
            frame_phase();
            return;
        }
        if (const auto hit = find_resident_estimator(cache_, want.row, want.size); hit && serve_from_cache(*hit, want)) {
            frame_phase();
            return;
        }
        if (cache_.empty() && !pending_ && !link_.preload_request.load()) {
            pending_ = take_frame(50ms);
            return;
        }
        const cat::DepthModelEntry& row = row_of(want.row);
        if (logged_loading_ != std::pair(std::string(row.id), want.size)) {
            NUVRA_LOG_INFO(kLog, "loading {} @ {}x{}", row.display_name, want.size, want.size);
            logged_loading_ = {std::string(row.id), want.size};
        }
        bool waited = false;
        if (const auto path = model_file(want, waited)) build(want, *path, waited);
        if (!waited && cache_.empty()) pause(100ms);
    }

    // Moves cache entry `index` to the front as the current estimator; false when a free-size
    // model's re-pointing was refused (the caller then builds).
    bool serve_from_cache(std::size_t index, const Wanted& want) {
        ResidentEstimator& entry = cache_[index];
        const cat::DepthModelEntry& row = row_of(want.row);
        if (entry.size != want.size) {
            if (auto admitted = choose_depth_residency(*device_, want.row, want.size, 0); !admitted) {
                NUVRA_LOG_INFO("nuvra::app::render_loop::depth::residency",
                               "depth: re-pointing {} to {}x{} was refused ({}) - rebuilding instead", row.display_name,
                               want.size, want.size, admitted.error().text);
                return false;
            }
            nuvra::depth::record_session_attempt(device_->key, row.id, want.size);
            entry.estimator->resize(want.size);
            entry.resize_buffers(want.size);
        }
        std::rotate(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(index), cache_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        NUVRA_LOG_INFO(kLog, "depth: {} @ {}x{} served from an open session - no rebuild", row.display_name, want.size, want.size);
        make_current(want);
        publish_residency();
        bookkeeping_armed_ = true;
        return true;
    }

    void make_current(const Wanted& want) {
        shared_.active_estimator = want.size | static_cast<std::uint32_t>(want.row) << 16;
        ++shared_.generation;
        shared_.timing.reset_for_session();
    }

    // ---- Model file ----

    // The path of the model file when it is at hand; otherwise the round ends (`waited` tells
    // whether it waited for a change of the selection).
    std::optional<std::filesystem::path> model_file(const Wanted& want, bool& waited) {
        const cat::DepthModelEntry& row = row_of(want.row);
        std::erase_if(retired_, [](Transfer& t) { return t.outcome.try_receive() || t.outcome.is_closed(); });
        if (transfer_ && transfer_->model != row.id) {
            NUVRA_LOG_INFO_F(kLog, ({{"model", transfer_->model}}), "stopping the transfer of a deselected model");
            transfer_->control->pause = true;
            retired_.push_back(std::move(*transfer_));
            transfer_.reset();
        }
        if (const auto status = shared_.download->read(); status && status->model != row.id) shared_.download->clear();
        if (std::ranges::any_of(retired_, [&](const Transfer& t) { return t.model == row.id; })) return std::nullopt;
        if (transfer_) return poll_transfer(want, waited);

        auto found = backend_.ensure_model_file(row.file);
        if (!found) {
            NUVRA_LOG_ERROR(kLog, "depth model lookup: {}", found.error().text);
            shared_.publish_model_status(row.id, model_status_for(found.error()));
            waited = wait_for_change(want);
            return std::nullopt;
        }
        if (*found) {
            shared_.status_valid = false;
            shared_.download->clear();
            return **found;
        }
        auto destination = backend_.model_file_path(row.id);
        if (!destination) {
            NUVRA_LOG_ERROR(kLog, "depth model cache path: {}", destination.error().text);
            shared_.publish_model_status(row.id, model_status_for(destination.error()));
            waited = wait_for_change(want);
            return std::nullopt;
        }
        shared_.status_valid = false;
        shared_.retry_request = false;
        if (!backend_.runtime_available()) {
            shared_.publish_model_status(row.id, ModelStatus::DownloadFailed);
            waited = wait_for_change(want);
            return std::nullopt;
        }
        if (row.file.locations.empty()) {
            // Nothing to fetch from: say so once instead of trying.
            const DepthError error = DepthError::no_location(row.id);
            NUVRA_LOG_ERROR(kLog, "depth model fetch: {}", error.text);
            shared_.publish_model_status(row.id, ModelStatus::DownloadFailed);
            shared_.push_start_failure({.model = std::string(row.display_name), .detail = error.text});
            waited = wait_for_change(want);
            return std::nullopt;
        }
        start_transfer(row, *destination);
        return std::nullopt;
    }

    void start_transfer(const cat::DepthModelEntry& row, const std::filesystem::path& destination) {
        nuvra::depth::DownloadRequest request{.model = &row.file, .destination = destination};
        if (shared_.restart_request.exchange(false)) {
            shared_.download->clear();
            request.discard_partial = true;
        } else if (const auto status = shared_.download->read()) {
            request.base_elapsed = status->elapsed;
        }
        shared_.download_dialog_shown = true;
        shared_.pause_request = false;
        shared_.restart_request = false;
        auto [sender, receiver] = make_channel<DownloadOutcome>();
        request.outcome = std::move(sender);
        request.sink = std::make_unique<nuvra::depth::DepthDownloadSink>(shared_.download);
        Transfer transfer{.model = std::string(row.id), .outcome = std::move(receiver), .control = request.control};
        if (auto started = backend_.start_download(std::move(request)); !started) {
            NUVRA_LOG_ERROR(kLog, "failed to spawn thread: {}", started.error().text());
            link_.stop = true;  // the worker cannot go on without its transfer thread
            return;
        }
        transfer_ = std::move(transfer);
    }

    std::optional<std::filesystem::path> poll_transfer(const Wanted& want, bool& waited) {
        const cat::DepthModelEntry& row = row_of(want.row);
        if (shared_.pause_request.exchange(false)) transfer_->control->pause = true;
        if (shared_.restart_request.exchange(false)) transfer_->control->restart = true;
        auto outcome = transfer_->outcome.try_receive();
        if (!outcome) {
            if (!transfer_->outcome.is_closed()) return std::nullopt;
            NUVRA_LOG_ERROR_F(kLog, ({{"model", std::string(row.id)}}), "model transfer thread stopped without reporting an outcome");
            transfer_.reset();
            shared_.download->clear();
            shared_.publish_model_status(row.id, ModelStatus::DownloadFailed);
            waited = wait_for_change(want);
            return std::nullopt;
        }
        transfer_.reset();
        switch (outcome->kind) {
            case DownloadOutcome::Kind::Complete:
                shared_.download->clear();
                shared_.status_valid = false;
                return outcome->path;
            case DownloadOutcome::Kind::Paused:
                if (auto status = shared_.download->read()) {
                    status->elapsed += Clock::now() - status->at;
                    status->phase = nuvra::depth::DownloadPhase::Paused;
                    shared_.download->store(*status);
                }
                shared_.pause_request = false;
                shared_.restart_request = false;
                waited = wait_for_change(want);
                return std::nullopt;
            case DownloadOutcome::Kind::Failed: {
                const DepthError error = outcome->error.value_or(DepthError::incomplete("", 0, 0));
                NUVRA_LOG_ERROR(kLog, "depth model fetch: {}", error.text);
                shared_.download->clear();
                shared_.publish_model_status(row.id, model_status_for(error));
                waited = wait_for_change(want);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Polls until stop, a retry request (true) or another wanted model or size.
    bool wait_for_change(const Wanted& at_start) {
        while (!link_.stop.load()) {
            if (shared_.retry_request.exchange(false)) return true;
            if (wanted_estimator(shared_) != at_start) return false;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // ---- Build ----

    void build(const Wanted& want, const std::filesystem::path& path, bool& waited) {
        const cat::DepthModelEntry& row = row_of(want.row);
        shared_.estimator_preparing = true;
        if (!cache_.empty()) {
            shared_.active_estimator = 0;
            shared_.first_result_delivered = false;
            ++shared_.generation;
            shared_.timing.reset_for_session();
            link_.clear_slots();
        }
        if (!device_) {
            auto device = backend_.create_device();
            if (!device) return start_failure(want, device.error(), waited);
            device_ = ResidencyDevice{.key = device->second, .adapter_name = device->first,
                                      .query = [backend = &backend_] { return backend->query_memory(); }};
        }
        const std::uint64_t freed = make_room_for(cache_, *device_, want.row, want.size);
        std::pair<std::uint64_t, std::uint64_t> mib;
        if (auto admitted = choose_depth_residency(*device_, want.row, want.size, freed, &mib); !admitted) {
            shared_.needed_mib = mib.first;
            shared_.free_mib = mib.second;
            return start_failure(want, admitted.error(), waited);
        }
        nuvra::depth::record_session_attempt(device_->key, row.id, want.size);
        const auto started = Clock::now();
        auto estimator = backend_.build(row, want.size, path);
        if (!estimator) return start_failure(want, estimator.error(), waited);
        const float seconds = ms_since(started) / 1000.0f;
        std::string memory;
        if (const auto figures = backend_.query_memory())
            memory = fmt::format(", {} MiB resident of {} MiB budget", figures->current_usage >> 20, figures->budget >> 20);
        NUVRA_LOG_INFO("nuvra::depth", "estimator ready: {} ({}x{}, input \"{}\" {}, output {}, session built in {:.1f} s{})",
                       row.display_name, want.size, want.size, (*estimator)->input_name(), (*estimator)->input_type(),
                       (*estimator)->output_type(), seconds, memory);
        ResidentEstimator entry{.estimator = std::move(*estimator), .row = want.row};
        entry.resize_buffers(want.size);
        cache_.insert(cache_.begin(), std::move(entry));
        shared_.active_estimator = want.size | static_cast<std::uint32_t>(want.row) << 16;
        if (pending_) {
            DepthFrame frame = std::move(*pending_);
            pending_.reset();
            seen_pair_ = {shared_.generation.load(), shared_.reset_counter.load()};
            if (frame.still) still_pass(frame);
            else run_frame(frame, true);
        }
        if (cache_.front().has_run) nuvra::depth::clear_session_attempt(device_->key);
        publish_residency();
        clear_estimator_preparing();
    }

    void start_failure(const Wanted& want, const DepthError& error, bool& waited) {
        const cat::DepthModelEntry& row = row_of(want.row);
        clear_estimator_preparing();
        NUVRA_LOG_ERROR(kLog, "depth estimator init: {}", error.text);
        if (!error.cause.empty()) NUVRA_LOG_ERROR(kLog, "  cause: {}", error.cause);
        cache_.clear();
        publish_residency();
        if (error.kind == DepthErrorKind::OutOfVideoMemory || error.kind == DepthErrorKind::UnfinishedAttempt)
            shared_.publish_model_status(row.id, model_status_for(error));
        else
            shared_.push_start_failure({std::string(row.display_name), error.text});
        waited = true;
        const bool retried = wait_for_change(want);
        if (error.kind == DepthErrorKind::UnfinishedAttempt && retried && device_)
            nuvra::depth::clear_session_attempt(device_->key);
    }

    void clear_estimator_preparing() { shared_.estimator_preparing = false; }

    void publish_residency() {
        shared_.publish_residency(device_ ? residency_summary(cache_, *device_) : residency_summary(cache_, {}));
    }

    // ---- Frames ----

    std::optional<DepthFrame> take_frame(std::chrono::milliseconds wait) {
        std::unique_lock lock(link_.frame_mutex);
        if (!link_.frame_slot && !link_.stop.load())
            link_.frame_signal.wait_for(lock, wait, [&] { return link_.frame_slot.has_value() || link_.stop.load(); });
        return std::exchange(link_.frame_slot, std::nullopt);
    }

    void frame_phase() {
        std::optional<DepthFrame> frame = take_frame(16ms);
        if (!frame) return;
        const std::pair pair{shared_.generation.load(), shared_.reset_counter.load()};
        if (pair != seen_pair_) {
            cache_.front().range = {};
            seen_pair_ = pair;
        }
        if (frame->generation != pair.first) {
            NUVRA_LOG_DEBUG(kLog, "worker: dropping stale work item (gen {} != current {})", frame->generation, pair.first);
            return;
        }
        if (frame->still) still_pass(*frame);
        else run_frame(*frame, false);
    }

    // Checks the frame against the current estimator and runs the model; the raw values stay in
    // the estimator's output.
    DepthResultOf<nuvra::depth::RunTimings> run_model(ResidentEstimator& e, const DepthFrame& frame) {
        const std::size_t count = std::size_t{frame.size} * frame.size;
        if (frame.size != e.size) return std::unexpected(DepthError::output_size(e.size, e.size, frame.size));
        if (frame.values.size() != 3 * count)
            return std::unexpected(DepthError::input_size(4 * frame.values.size(), frame.size, frame.size, 12 * count));
        auto timings = e.estimator->run(frame.values, e.output);
        if (timings && e.output.size() != count)
            return std::unexpected(DepthError::output_size(frame.size, frame.size, static_cast<std::uint32_t>(e.output.size())));
        if (timings) e.has_run = true;
        return timings;
    }

    void run_frame(const DepthFrame& frame, bool warmup) {
        ResidentEstimator& e = cache_.front();
        std::shared_ptr<const std::vector<std::uint8_t>> guide;
        std::shared_ptr<const std::vector<video::pipeline::refine::LineSegment>> segments;
        const auto build_guide = [&] {
            guide = guide_picture_from_input(frame.values, frame.size, e.size, frame.region);
            if (guide) segments = guide_segments(*guide, e.size);
        };
        auto guide_thread = NamedThread::start("depth-guide", build_guide);
        if (!guide_thread) NUVRA_LOG_WARN(kLog, "depth guide thread did not start, built inline: {}", guide_thread.error().text());
        auto timings = run_model(e, frame);
        std::optional<DepthRange> range;
        std::shared_ptr<const std::vector<std::uint8_t>> map;
        float normalize_ms = 0;
        if (timings) {
            const auto started = Clock::now();
            range = nuvra::depth::normalize_depth_to_u8(e.output, e.range, e.bytes);
            map = uncrop_depth_u8(e.bytes, e.size, frame.region);
            normalize_ms = ms_since(started) + timings->read_back_ms;
        }
        if (guide_thread) guide_thread->join();
        else build_guide();
        if (!timings) {
            if (warmup) NUVRA_LOG_WARN(kLog, "depth warmup inference: {}", timings.error().text);
            else NUVRA_LOG_ERROR(kLog, "depth inference: {}", timings.error().text);
            shared_.last_failed_generation = frame.generation;
            return;
        }
        FrameTiming timing{timings->run_ms, timings->cpu_ms, normalize_ms};
        timing = apply_simulated_inference_time(shared_.simulated_inference_ms.load(), timing);
        if (shared_.still_source.load()) {
            video_base_ = BaseMap{.values = uncrop_plane_f32(e.output, e.size, frame.region), .size = e.size};
            if (range) video_base_->range = fine::ValueRange{range->lo, range->hi};
        }
        timing = pace_depth_frame(shared_.timing, timing);
        record_depth_timing(shared_.timing, timing);
        {
            std::lock_guard lock(link_.result_mutex);
            link_.result_slot = DepthResult{.depth_map = std::move(map), .range = range, .size = e.size,
                                            .generation = frame.generation, .presentation_time = frame.presentation_time,
                                            .guide = std::move(guide), .segments = std::move(segments),
                                            .stored_at = Clock::now(), .region = frame.region};
        }
        link_.result_signal.notify_all();
        shared_.first_result_delivered = true;
        if (bookkeeping_armed_) {
            if (e.has_run) nuvra::depth::clear_session_attempt(device_->key);
            publish_residency();
            bookkeeping_armed_ = false;
        }
    }

    void store_still(StillDepthOutcome outcome) {
        std::lock_guard lock(link_.still_mutex);
        link_.still_slot = std::move(outcome);
    }

    void still_pass(const DepthFrame& frame) {
        const StillPass& pass = *frame.still;
        ResidentEstimator& e = cache_.front();
        const auto fail = [&](const std::string& why) {
            NUVRA_LOG_WARN(kLog, "a still's depth run {}: {}", pass.still_id, why);
            shared_.failed_still_id = pass.still_id;
            store_still({.kind = StillDepthOutcome::Kind::Failed, .still_id = pass.still_id});
        };
        if (auto ran = run_model(e, frame); !ran) return fail(ran.error().text);
        if (pass.kind == 2) {
            nuvra::depth::DepthRangeState state;
            std::vector<std::uint8_t> bytes(e.output.size());
            const auto range = nuvra::depth::normalize_depth_to_u8(e.output, state, bytes);
            still_base_ = BaseMap{.still_id = pass.still_id, .values = e.output, .size = e.size};
            if (range) still_base_->range = fine::ValueRange{range->lo, range->hi};
            fine_.reset();
            store_still({.kind = StillDepthOutcome::Kind::WholePicture, .still_id = pass.still_id,
                         .whole_map = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), .size = e.size});
            return;
        }
        const bool over_still = pass.kind == 1;
        const BaseMap* base = over_still ? (still_base_ && still_base_->still_id == pass.still_id ? &*still_base_ : nullptr)
                                         : (video_base_ ? &*video_base_ : nullptr);
        if (!base || base->size != e.size) return fail("no whole-picture depth of this still to refine");
        if (!fine_ || fine_->still_id != pass.still_id || fine_->size != e.size || fine_->cell != pass.cell ||
            fine_->over_still_base != over_still) {
            fine_ = FineJob{.still_id = pass.still_id, .size = e.size, .cell = std::max(pass.cell, 1u), .over_still_base = over_still,
                            .grids = fine::make_fine_grids(base->values, base->size, pass.picture_width, pass.picture_height, pass.cell),
                            .range = base->range};
        }
        fine::merge_fine_tile(fine_->grids, pass.tile, e.output, e.size);
        if (!pass.last_tile && !pass.wants_intermediate) return;
        fine::fine_depth_pass(fine_->range, pass.tile, fine_->image, fine_->grids);
        store_still({.kind = StillDepthOutcome::Kind::FineImage, .still_id = pass.still_id, .fine = fine_->image,
                     .is_final = pass.last_tile});
        if (pass.last_tile) fine_.reset();
    }

    // ---- End ----

    void pause(std::chrono::milliseconds wait) {
        std::unique_lock lock(link_.frame_mutex);
        link_.frame_signal.wait_for(lock, wait, [&] { return link_.stop.load(); });
    }

    void end() {
        if (device_) nuvra::depth::clear_session_attempt(device_->key);
        if (transfer_) transfer_->control->pause = true;
        transfer_.reset();
        retired_.clear();
        pending_.reset();
        cache_.clear();
        shared_.active_estimator = 0;
    }

    DepthWorkerLink& link_;
    DepthShared& shared_;
    EstimatorBackend& backend_;
    EstimatorCache cache_;
    std::optional<ResidencyDevice> device_;
    std::optional<DepthFrame> pending_;
    std::optional<std::pair<std::string, std::uint32_t>> logged_loading_;
    std::optional<Transfer> transfer_;
    std::vector<Transfer> retired_;
    bool bookkeeping_armed_ = false;
    std::pair<std::uint64_t, std::uint64_t> seen_pair_{UINT64_MAX, UINT64_MAX};
    std::optional<BaseMap> video_base_, still_base_;
    std::optional<FineJob> fine_;
};

}  // namespace

ModelStatus model_status_for(const DepthError& error) {
    switch (error.kind) {
        case DepthErrorKind::Http: return ModelStatus::Offline;
        case DepthErrorKind::NotOnnx:
        case DepthErrorKind::ChecksumMismatch: return ModelStatus::Corrupted;
        case DepthErrorKind::OutOfVideoMemory: return ModelStatus::VideoMemory;
        case DepthErrorKind::UnfinishedAttempt: return ModelStatus::AttemptFailed;
        default: return ModelStatus::DownloadFailed;
    }
}

void DepthTiming::reset_for_session() {
    last_inference_ms = 0, last_inference_cpu_ms = 0, last_normalize_ms = 0, frame_ms_avg = 0;
    extra_a_ms = 0, extra_b_ms = 0, extra_c_ms = 0;
    stride = 2;
    stride_floor = 1;
}

void DepthShared::publish_residency(ResidencySummary summary) {
    std::lock_guard lock(mutex_);
    residency_ = std::move(summary);
}

ResidencySummary DepthShared::residency() const {
    std::lock_guard lock(mutex_);
    return residency_;
}

void DepthShared::publish_model_status(std::string_view model_id, ModelStatus status) {
    status_row = static_cast<std::uint8_t>(cat::depth_model_by_id(model_id).value_or(0));
    status_code = static_cast<std::uint8_t>(status);
    status_valid = true;
}

void DepthShared::push_start_failure(StartFailure failure) {
    std::lock_guard lock(mutex_);
    start_failures_.push_back(std::move(failure));
}

std::vector<DepthShared::StartFailure> DepthShared::take_start_failures() {
    std::lock_guard lock(mutex_);
    return std::exchange(start_failures_, {});
}

void DepthWorkerLink::store_frame(DepthFrame frame) {
    {
        std::lock_guard lock(frame_mutex);
        frame_slot = std::move(frame);
    }
    frame_signal.notify_one();
}

std::optional<DepthResult> DepthWorkerLink::take_result() {
    std::lock_guard lock(result_mutex);
    return std::exchange(result_slot, std::nullopt);
}

std::optional<StillDepthOutcome> DepthWorkerLink::take_still_outcome() {
    std::lock_guard lock(still_mutex);
    return std::exchange(still_slot, std::nullopt);
}

void DepthWorkerLink::clear_slots() {
    {
        std::lock_guard lock(frame_mutex);
        frame_slot.reset();
    }
    std::lock_guard lock(result_mutex);
    result_slot.reset();
}

void depth_worker(DepthWorkerLink& link, DepthShared& shared, EstimatorBackend& backend) {
    Worker(link, shared, backend).run();
}

Result<NamedThread> start_depth_worker(std::shared_ptr<DepthWorkerLink> link, std::shared_ptr<DepthShared> shared,
                                       std::shared_ptr<EstimatorBackend> backend) {
    return NamedThread::start("", [link, shared, backend] { depth_worker(*link, *shared, *backend); },
                              ThreadOptions{.stack_bytes = kDefaultStackBytes});
}

}  // namespace nuvra::app::render_loop::depth
