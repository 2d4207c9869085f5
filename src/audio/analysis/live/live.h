// Live analysis: while a player plays, the "audio-analysis" thread reads the sound the player
// taps into a lock-free ring (interleaved stereo float at 48 kHz), holds it back by the player's
// output delay so that each frame describes what is heard, and publishes a music frame with four
// onset strengths every 10 ms into a LiveAnalysisOutput. The worker holds the output's lock only
// to write one record; readers take it only to copy. The player owns the AnalysisWorker.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/analysis/music_frame.h"
#include "core/result.h"
#include "core/spsc_ring.h"
#include "core/thread.h"

namespace nuvra::audio::analysis::live {

// Two seconds of 48 kHz stereo.
inline constexpr std::size_t kRingValues = 192'000;
inline constexpr std::size_t kRecordCount = 32;
// The delay cell's value while the player does not know its delay.
inline constexpr std::uint64_t kUnknownDelay = ~std::uint64_t{0};

struct LiveAnalysisRecord {
    PackedMusicFrame frame{};
    std::array<float, 4> onset_strengths{};  // all, low, middle, high; 0 without an onset
};

// What a reader copied: the records it had not seen (oldest first, at most 32), the count of
// records written so far and the reference level.
struct LiveAnalysisView {
    std::vector<LiveAnalysisRecord> records;
    std::uint64_t count = 0;
    float reference_db = -12.0f;
};

class LiveAnalysisOutput {
public:
    // Initially (as `silent_audio_analysis` makes it): silent records, count 0, reference -12 dB.
    LiveAnalysisOutput();

    // Worker: writes the next record and the reference level.
    void publish(const LiveAnalysisRecord& record, float reference_db);
    // Readers: the records after the first `seen`; waits for the lock.
    LiveAnalysisView read(std::uint64_t seen) const;
    // The same, or none when the lock is held right now (the render thread never waits).
    std::optional<LiveAnalysisView> try_read(std::uint64_t seen) const;

private:
    LiveAnalysisView copy_since(std::uint64_t seen) const;
    mutable std::mutex mutex_;  // leaf lock, guards the fields below
    std::array<LiveAnalysisRecord, kRecordCount> records_{};
    std::uint64_t count_ = 0;
    float reference_db_ = -12.0f;
};

std::shared_ptr<LiveAnalysisOutput> silent_audio_analysis();

using DelayCell = std::shared_ptr<std::atomic<std::uint64_t>>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct LiveAnalysis {
    // The thread body: runs until `stop` is set.
    static void process(RingConsumer<float> ring, std::shared_ptr<LiveAnalysisOutput> output, DelayCell delay,
                        StopFlag stop);
};

// The player's handle on its worker.
class AnalysisWorker {
public:
    // Starts "audio-analysis" on the ring's consumer end. Error: the thread could not start.
    static Result<AnalysisWorker> start(RingConsumer<float> ring, std::shared_ptr<LiveAnalysisOutput> output,
                                        DelayCell delay);
    AnalysisWorker(AnalysisWorker&&) noexcept = default;
    AnalysisWorker& operator=(AnalysisWorker&&) noexcept = default;
    ~AnalysisWorker();

    // Sets the stop flag and waits for the thread; a thread that ended by an unhandled failure is
    // reported as a warning. Further calls do nothing.
    void join();

    const std::shared_ptr<LiveAnalysisOutput>& output() const { return output_; }
    const DelayCell& delay() const { return delay_; }

private:
    AnalysisWorker() = default;
    std::shared_ptr<LiveAnalysisOutput> output_;
    DelayCell delay_;
    StopFlag stop_;
    std::shared_ptr<std::string> failure_;  // set by the thread when it ends by an unhandled failure
    std::optional<NamedThread> thread_;
};

}  // namespace nuvra::audio::analysis::live
