#include "audio/analysis/live/live.h"

#include <chrono>
#include <exception>
#include <thread>

#include "audio/analysis/features/features.h"
#include "audio/analysis/onsets/onsets.h"
#include "logging/logging.h"

namespace nuvra::audio::analysis::live {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kCentreLag = 4096;
constexpr std::uint64_t kReadFrames = kHopSamples;
constexpr std::uint64_t kSlack = 12'000;

// Keeps the worker at real-time pace while the delay is unknown; a stall of more than 100 ms
// restarts the count instead of causing a burst.
class Pacer {
public:
    void after_full_read() {
        const auto now = Clock::now();
        if (!start_ || now - last_ > std::chrono::milliseconds(100)) start_ = now, reads_ = 0;
        ++reads_;
        const auto due = *start_ + std::chrono::microseconds(reads_ * 10'000);
        if (now < due) std::this_thread::sleep_for(due - now);
        last_ = Clock::now();
    }

private:
    std::optional<Clock::time_point> start_;
    Clock::time_point last_{};
    std::uint64_t reads_ = 0;
};

class Analysis {
public:
    explicit Analysis(std::shared_ptr<LiveAnalysisOutput> output) : output_(std::move(output)) {
        histogram_.decay = 0.9995f;
    }

    void feed(std::span<const float> values) {
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            if (!extractor_.push(values[i], values[i + 1])) continue;
            extractor_.extract_features(current_);
            const std::array<float, 4> strengths = picker_.push(current_);
            ++frames_;
            histogram_.add(current_[kSlotLevel]);
            // The picking decides a frame one frame late: its strengths belong to the previous one.
            const PackedMusicFrame to_publish = previous_;
            previous_ = current_;
            if (frames_ >= 2) output_->publish({to_publish, strengths}, histogram_.reference_db());
        }
    }

private:
    std::shared_ptr<LiveAnalysisOutput> output_;
    features::FeatureExtractor extractor_;
    onsets::LiveOnsetPicker picker_;
    onsets::LevelHistogram histogram_;
    PackedMusicFrame current_{};
    PackedMusicFrame previous_{};
    std::uint64_t frames_ = 0;
};

}  // namespace

LiveAnalysisOutput::LiveAnalysisOutput() {
    const PackedMusicFrame silent = pack_music_frame(silent_music_frame());
    for (LiveAnalysisRecord& r : records_) r.frame = silent;
}

void LiveAnalysisOutput::publish(const LiveAnalysisRecord& record, float reference_db) {
    std::lock_guard lock(mutex_);
    ++count_;
    records_[count_ % kRecordCount] = record;
    reference_db_ = reference_db;
}

LiveAnalysisView LiveAnalysisOutput::copy_since(std::uint64_t seen) const {
    LiveAnalysisView view;
    view.count = count_;
    view.reference_db = reference_db_;
    const std::uint64_t first = std::max(seen, count_ > kRecordCount ? count_ - kRecordCount : 0) + 1;
    for (std::uint64_t k = first; k <= count_; ++k) view.records.push_back(records_[k % kRecordCount]);
    return view;
}

LiveAnalysisView LiveAnalysisOutput::read(std::uint64_t seen) const {
    std::lock_guard lock(mutex_);
    return copy_since(seen);
}

std::optional<LiveAnalysisView> LiveAnalysisOutput::try_read(std::uint64_t seen) const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return copy_since(seen);
}

std::shared_ptr<LiveAnalysisOutput> silent_audio_analysis() { return std::make_shared<LiveAnalysisOutput>(); }

void LiveAnalysis::process(RingConsumer<float> ring, std::shared_ptr<LiveAnalysisOutput> output, DelayCell delay,
                           StopFlag stop) {
    if (stop->load()) return;
    Analysis analysis(std::move(output));
    Pacer pacer;
    std::vector<float> buffer(2 * kReadFrames);
    while (!stop->load()) {
        const std::uint64_t d = delay->load(std::memory_order_acquire);
        const bool is_known = d != kUnknownDelay;
        if (is_known) {
            const std::uint64_t keep = d > kCentreLag ? d - kCentreLag : 0;
            const std::uint64_t waiting = ring.size() / 2;
            if (waiting > keep + kSlack) {
                // Far ahead of the loudspeaker: drop sound rather than analyse it late.
                ring.discard(2 * (waiting - (keep + kReadFrames)));
                continue;
            }
            if (waiting < keep + kReadFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
        }
        const std::size_t read = ring.pop(buffer);
        if (read == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        analysis.feed(std::span<const float>(buffer.data(), read));
        if (!is_known && read == buffer.size()) pacer.after_full_read();
    }
}

Result<AnalysisWorker> AnalysisWorker::start(RingConsumer<float> ring, std::shared_ptr<LiveAnalysisOutput> output,
                                             DelayCell delay) {
    AnalysisWorker worker;
    worker.output_ = output;
    worker.delay_ = delay;
    worker.stop_ = std::make_shared<std::atomic<bool>>(false);
    worker.failure_ = std::make_shared<std::string>();
    auto thread = NamedThread::start(
        "audio-analysis", [ring = std::move(ring), output = std::move(output), delay = std::move(delay),
                           stop = worker.stop_, failure = worker.failure_]() mutable {
            try {
                LiveAnalysis::process(std::move(ring), std::move(output), std::move(delay), std::move(stop));
            } catch (const std::exception& e) {
                *failure = e.what();
                if (failure->empty()) *failure = "unknown failure";
            } catch (...) {
                *failure = "unknown failure";
            }
        });
    if (!thread) return std::unexpected(thread.error());
    worker.thread_ = std::move(*thread);
    return worker;
}

AnalysisWorker::~AnalysisWorker() { join(); }

void AnalysisWorker::join() {
    if (stop_) stop_->store(true);
    std::optional<NamedThread> thread = std::exchange(thread_, std::nullopt);
    if (!thread) return;
    thread->join();
    if (failure_ && !failure_->empty()) {
        NUVRA_LOG_WARN("nuvra::audio::analysis::live", "audio analysis worker panicked: {}", *failure_);
        failure_->clear();
    }
}

}  // namespace nuvra::audio::analysis::live
