// Editor measurements that are too slow for the render thread (automatic alignment, convergence,
// colour matching, levelling) run on the worker thread "nuvra-editor-analysis". The render loop
// starts it the first time the editor needs it, hands jobs over without waiting and polls the
// results once a frame. The job and result types are the worker's; this is the hand-over.
// A handle is owned by the render thread; only the worker runs elsewhere.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/channel.h"
#include "core/thread.h"

namespace nuvra::editor::analysis {

// Logs a refused hand-over at error level: "editor analysis submit: sending on a closed channel"
// (`is_full` false) or "... on a full channel".
void log_refused_submission(bool is_full);
inline constexpr std::string_view kImageAnalysisUnavailable =
    "Image analysis is unavailable - its worker thread could not be started";
// Logs kImageAnalysisUnavailable with the error.
void log_start_failure(const Error& error);

template <class Job, class Outcome>
class AnalysisHandle {
public:
    // The worker's body: takes jobs until the job channel closes, one result per job.
    using Worker = std::move_only_function<void(Receiver<Job> jobs, Sender<Outcome> results)>;

    // Starts the worker with channels that hold `capacity` items each (unbounded by default).
    static Result<AnalysisHandle> start(Worker worker, std::size_t capacity = BoundedQueue<Job>::kUnbounded) {
        auto [job_sender, job_receiver] = make_channel<Job>(capacity);
        auto [result_sender, result_receiver] = make_channel<Outcome>(capacity);
        auto thread = NamedThread::start(
            "nuvra-editor-analysis",
            [worker = std::move(worker), jobs = std::move(job_receiver), results = std::move(result_sender)]() mutable {
                worker(std::move(jobs), std::move(results));
            });
        if (!thread) return std::unexpected(thread.error());
        return AnalysisHandle(std::move(*thread), std::move(job_sender), std::move(result_receiver));
    }

    // Hands a job over without waiting. On success `in_flight` is set (also when it was). A job
    // the channel refuses (the worker is gone, or a bounded channel is full) is dropped, logged,
    // and `in_flight` stays as it was; nothing is retried or shown.
    void submit(Job job) {
        using TrySend = typename Sender<Job>::TrySend;
        const TrySend sent = jobs_.try_send(std::move(job));
        if (sent == TrySend::Sent) {
            is_in_flight_ = true;
            return;
        }
        log_refused_submission(sent == TrySend::Full);
    }

    // A finished result, if one is waiting; taking it clears `in_flight`. Never waits.
    std::optional<Outcome> take_result() {
        auto outcome = results_.try_receive();
        if (outcome) is_in_flight_ = false;
        return outcome;
    }

    bool in_flight() const { return is_in_flight_; }

private:
    AnalysisHandle(NamedThread worker, Sender<Job> jobs, Receiver<Outcome> results)
        : worker_(std::move(worker)), jobs_(std::move(jobs)), results_(std::move(results)) {}

    // Destroyed last: the channels close first, so the worker's loop ends and the join returns.
    NamedThread worker_;
    Sender<Job> jobs_;
    Receiver<Outcome> results_;
    bool is_in_flight_ = false;  // a job was handed over and its result not taken yet
};

// The render loop's slot: the existing handle, else (unless an earlier start failed) a new one.
// A failed start is logged once and never tried again.
template <class Job, class Outcome>
AnalysisHandle<Job, Outcome>* start_editor_analysis(std::optional<AnalysisHandle<Job, Outcome>>& slot,
                                                    bool& start_failed,
                                                    std::function<typename AnalysisHandle<Job, Outcome>::Worker()> make_worker,
                                                    std::size_t capacity = BoundedQueue<Job>::kUnbounded) {
    if (slot) return &*slot;
    if (start_failed) return nullptr;
    auto handle = AnalysisHandle<Job, Outcome>::start(make_worker(), capacity);
    if (!handle) {
        log_start_failure(handle.error());
        start_failed = true;
        return nullptr;
    }
    slot.emplace(std::move(*handle));
    return &*slot;
}

}  // namespace nuvra::editor::analysis
