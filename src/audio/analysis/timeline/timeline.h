// The whole-track timeline: a worker thread "audio-timeline" decodes the visualized file once,
// faster than real time, into one packed music frame per 10 ms with the onsets found in them,
// publishes them in chunks of 1,024 frames as it goes, and at the end stores the track's
// structure. One writer (the worker), any number of readers that never wait: each chunk, the
// title and the structure are set once and read with acquire semantics; the counts and flags
// are atomics that readers may see late. At most 1,055 chunks (3 h 0 min 3.2 s) are kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/analysis/music_frame.h"
#include "audio/analysis/onsets/onsets.h"
#include "audio/analysis/structure_records.h"
#include "core/result.h"
#include "core/thread.h"

namespace nuvra::audio::decoder {
class AudioDecoder;
}

namespace nuvra::audio::analysis::timeline {

inline constexpr std::size_t kChunkFrames = 1024;
inline constexpr std::size_t kChunkSlots = 1055;

// A value stored once by one thread and read by others without a lock.
template <class T>
class SetOnce {
public:
    SetOnce() = default;
    SetOnce(const SetOnce&) = delete;
    SetOnce& operator=(const SetOnce&) = delete;
    ~SetOnce() { delete value_.load(std::memory_order_acquire); }
    // Stores `value` unless a value is there already; true when this call stored it. One writer.
    bool set(T value) {
        if (value_.load(std::memory_order_acquire) != nullptr) return false;
        value_.store(new T(std::move(value)), std::memory_order_release);
        return true;
    }
    const T* get() const { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<const T*> value_{nullptr};
};

struct TimelineChunk {
    std::vector<PackedMusicFrame> frames;  // 1,024 in every chunk but a track's last
    std::vector<onsets::OnsetEvent> onsets;  // those whose frame lies in the chunk, in order
};

struct AudioTimeline {
    std::array<SetOnce<TimelineChunk>, kChunkSlots> chunks;
    std::atomic<std::uint64_t> published{0};  // leading slots that are set
    std::atomic<std::int64_t> start_position{0};  // 100 ns ticks of the first decoded block
    SetOnce<TrackStructure> structure;
    SetOnce<std::string> title;
    std::atomic<float> reference_db{-12.0f};
    std::atomic<bool> is_complete{false};
    std::atomic<bool> is_failed{false};

    // The packed frame k when it is published; never waits.
    const PackedMusicFrame* frame(std::uint64_t k) const;
    // Frames published so far.
    std::uint64_t frame_count() const;
};

// What the worker works on.
struct TimelineJob {
    std::string path;
    std::optional<std::int64_t> track;  // the stream index the player plays; none: the default track
    std::shared_ptr<AudioTimeline> timeline;
    std::shared_ptr<std::atomic<bool>> stop;
};

// The worker's body: decode, analyse, publish, then the structure and its summary. Logs its end
// under nuvra::audio::analysis::timeline; failures set the timeline's failed flag.
void analyze_audio_timeline(const TimelineJob& job);

// A running worker. Dropping it sets the stop flag and waits for the thread (which notices the
// flag between decoded blocks). The timeline stays readable through its shared reference.
class TimelineWorker {
public:
    TimelineWorker(TimelineWorker&&) noexcept = default;
    TimelineWorker& operator=(TimelineWorker&&) noexcept;
    ~TimelineWorker();

    const std::shared_ptr<AudioTimeline>& timeline() const { return timeline_; }
    // Sets the stop flag and waits for the worker to end.
    void stop();
    // Waits for the worker to end on its own (tests, the benchmark).
    void join();

private:
    friend Result<TimelineWorker> start_audio_timeline(std::string path, std::optional<std::int64_t> track);
    TimelineWorker() = default;
    std::shared_ptr<AudioTimeline> timeline_;
    std::shared_ptr<std::atomic<bool>> stop_;
    NamedThread thread_;
};

// Creates an empty timeline and starts the "audio-timeline" thread on `path`. Error: the thread
// could not start (the caller then follows the live analysis).
Result<TimelineWorker> start_audio_timeline(std::string path, std::optional<std::int64_t> track);

// Publishes completed chunks of `tracker` into `timeline`: not final, only whole chunks whose
// onsets are all decided (frame_limit reaches past the chunk); final, also a last partial one.
// Sets the tracker's full flag when all slots are used.
void flush_timeline_chunks(onsets::OnsetTracker& tracker, AudioTimeline& timeline, std::uint64_t frame_limit,
                           bool is_final);

// The title tag's value trimmed of white space (container first, then the selected stream);
// none when missing or blank. Matching ignores case.
std::optional<std::string> read_metadata_tag(const decoder::AudioDecoder& decoder, const char* key);
// "artist - title", the title alone, else the file name without its extension; none when the path
// has no last component.
std::optional<std::string> timeline_title(std::optional<std::string> artist, std::optional<std::string> title,
                                          const std::string& path);

struct OnsetWindowEvent {
    std::uint64_t channel = 0;
    double time_s = 0;
    float strength = 0;
    float band_pan = 0;  // weighted mean pan of the channel's bands in that frame
    bool is_accent = false;
    bool is_transient = false;
};

// Steps `cursor` over `events` and returns the next one whose frame lies in [first, end) and is
// published in `timeline`; none at the end. `beats` (frame positions, ascending) decide accents.
std::optional<OnsetWindowEvent> next_onset_event(std::uint64_t first, std::uint64_t end, const AudioTimeline& timeline,
                                                 std::optional<std::span<const double>> beats,
                                                 std::span<const onsets::OnsetEvent> events, std::size_t& cursor);

// The summary line's fields ("bpm", "beats", ... "width") in their logged form; absent fields
// are left out.
std::vector<std::pair<std::string, std::string>> structure_summary(const TrackStructure& structure);

}  // namespace nuvra::audio::analysis::timeline
