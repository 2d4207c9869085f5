#include "audio/analysis/timeline/timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "audio/analysis/features/features.h"
#include "audio/analysis/structure/structure.h"
#include "audio/decoder/decoder.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::audio::analysis::timeline {
namespace {

constexpr const char* kTarget = "nuvra::audio::analysis::timeline";
constexpr std::uint64_t kDecideLag = 51;
constexpr std::size_t kFlushPairs = 4096;

// A failed stage: "<stage> failed: <cause>".
struct StageError {
    std::string stage;
    Error cause;
    std::string text() const { return stage + " failed: " + cause.text(); }
};

enum class Ending { Finished, Ceiling, Stopped };

class Worker {
public:
    explicit Worker(const TimelineJob& job) : job_(job), timeline_(*job.timeline) {}

    std::expected<Ending, StageError> run() {
        auto opened = decoder::AudioDecoder::open(job_.path, {}, std::nullopt, 2);
        if (!opened) return std::unexpected(StageError{"open the file", opened.error()});
        decoder::AudioDecoder& decoder = *opened;
        if (job_.track && *job_.track != decoder.stream_index()) {
            auto selected = decoder.select_track(*job_.track, OutputLayout::Stereo);
            if (selected) selected = decoder.seek_to_start();
            if (!selected) return std::unexpected(StageError{"select the track", selected.error()});
        }
        if (auto title = timeline_title(read_metadata_tag(decoder, "artist"), read_metadata_tag(decoder, "title"),
                                        job_.path)) {
            timeline_.title.set(std::move(*title));
        }
        tracker_.histogram.decay = 1.0f;

        bool is_first = true;
        for (;;) {
            auto block = decoder.decode();
            if (!block) return std::unexpected(StageError{"decode the track", block.error()});
            if (!*block) break;
            if (job_.stop->load()) return Ending::Stopped;
            if (is_first) {
                timeline_.start_position.store((*block)->pts, std::memory_order_relaxed);
                is_first = false;
            }
            if ((*block)->channels == 2) {
                const std::vector<float>& samples = (*block)->samples;
                for (std::size_t i = 0; i + 1 < samples.size(); i += 2) feed(samples[i], samples[i + 1]);
            }
            const std::uint64_t seen = tracker_.frames_seen;
            flush_timeline_chunks(tracker_, timeline_, seen > kDecideLag ? seen - kDecideLag : 0, false);
            if (tracker_.is_full) break;
        }
        // Let the last real samples reach the centre of a frame.
        for (std::size_t i = 0; i < kFlushPairs; ++i) feed(0.0f, 0.0f);
        tracker_.decide_remaining();
        flush_timeline_chunks(tracker_, timeline_, tracker_.frames_seen, true);
        return tracker_.is_full ? Ending::Ceiling : Ending::Finished;
    }

private:
    void feed(float left, float right) {
        if (!extractor_.push(left, right)) return;
        extractor_.extract_features(frame_);
        tracker_.detect_onsets(frame_);
    }

    const TimelineJob& job_;
    AudioTimeline& timeline_;
    features::FeatureExtractor extractor_;
    onsets::OnsetTracker tracker_;
    PackedMusicFrame frame_{};
};

std::vector<StructureFrame> structure_frames(const AudioTimeline& timeline) {
    std::vector<StructureFrame> frames;
    frames.reserve(timeline.frame_count());
    const std::uint64_t published = std::min<std::uint64_t>(timeline.published.load(), kChunkSlots);
    for (std::uint64_t c = 0; c < published; ++c) {
        const TimelineChunk* chunk = timeline.chunks[c].get();
        if (chunk == nullptr) break;
        for (const PackedMusicFrame& f : chunk->frames) frames.push_back(structure_frame_from(unpack_music_frame(f)));
    }
    return frames;
}

void log_structure(const TrackStructure& structure) {
    if (!log::level_enabled(log::Level::Info)) return;
    static constexpr log::CallSite site{__FILE__, __LINE__};
    const auto summary = structure_summary(structure);
    std::vector<log::Field> fields;
    fields.reserve(summary.size());
    for (const auto& [name, value] : summary) fields.emplace_back(name, value);
    log::detail::emit(log::Level::Info, kTarget, &site, "audio structure analyzed", fields);
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

const PackedMusicFrame* AudioTimeline::frame(std::uint64_t k) const {
    const std::uint64_t c = k / kChunkFrames;
    if (c >= published.load(std::memory_order_acquire) || c >= kChunkSlots) return nullptr;
    const TimelineChunk* chunk = chunks[c].get();
    const std::uint64_t entry = k % kChunkFrames;
    if (chunk == nullptr || entry >= chunk->frames.size()) return nullptr;
    return &chunk->frames[entry];
}

std::uint64_t AudioTimeline::frame_count() const {
    const std::uint64_t count = std::min<std::uint64_t>(published.load(std::memory_order_acquire), kChunkSlots);
    if (count == 0) return 0;
    const TimelineChunk* last = chunks[count - 1].get();
    return kChunkFrames * (count - 1) + (last ? last->frames.size() : 0);
}

void flush_timeline_chunks(onsets::OnsetTracker& tracker, AudioTimeline& timeline, std::uint64_t frame_limit,
                           bool is_final) {
    while (!tracker.is_full) {
        if (tracker.published_chunks >= kChunkSlots) {
            tracker.is_full = true;
            break;
        }
        const std::size_t waiting = tracker.pending_frames.size();
        const bool is_ready = is_final ? waiting > 0
                                       : waiting >= kChunkFrames && frame_limit >= (tracker.published_chunks + 1) * kChunkFrames;
        if (!is_ready) break;
        TimelineChunk chunk;
        const std::size_t take = std::min(waiting, kChunkFrames);
        chunk.frames.assign(tracker.pending_frames.begin(), tracker.pending_frames.begin() + static_cast<std::ptrdiff_t>(take));
        tracker.pending_frames.erase(tracker.pending_frames.begin(),
                                     tracker.pending_frames.begin() + static_cast<std::ptrdiff_t>(take));
        const std::uint64_t chunk_end = tracker.published_chunks * kChunkFrames + take;
        const auto split = std::lower_bound(tracker.pending_events.begin(), tracker.pending_events.end(), chunk_end,
                                            [](const onsets::OnsetEvent& e, std::uint64_t f) { return e.frame < f; });
        chunk.onsets.assign(tracker.pending_events.begin(), split);
        tracker.pending_events.erase(tracker.pending_events.begin(), split);
        timeline.chunks[tracker.published_chunks].set(std::move(chunk));
        timeline.reference_db.store(tracker.histogram.reference_db(), std::memory_order_relaxed);
        ++tracker.published_chunks;
        timeline.published.store(tracker.published_chunks, std::memory_order_release);
    }
}

std::optional<std::string> read_metadata_tag(const decoder::AudioDecoder& decoder, const char* key) {
    const AVFormatContext* context = decoder.input().format_context();
    if (context == nullptr) return std::nullopt;
    const AVDictionaryEntry* entry = av_dict_get(context->metadata, key, nullptr, 0);
    const std::int64_t index = decoder.stream_index();
    if (entry == nullptr && index >= 0 && static_cast<unsigned>(index) < context->nb_streams) {
        entry = av_dict_get(context->streams[index]->metadata, key, nullptr, 0);
    }
    if (entry == nullptr || entry->value == nullptr) return std::nullopt;
    const std::string_view value = utf8::trim(entry->value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> timeline_title(std::optional<std::string> artist, std::optional<std::string> title,
                                          const std::string& path) {
    if (title && artist) return *artist + " - " + *title;
    if (title) return *title;
    const std::filesystem::path file = std::filesystem::path(path).filename();
    if (file.empty()) return std::nullopt;
    // stem() keeps "..", names without a dot and names whose only dot leads, as they are.
    return utf8::sanitize(file.stem().string());
}

void analyze_audio_timeline(const TimelineJob& job) {
    const auto started = std::chrono::steady_clock::now();
    AudioTimeline& timeline = *job.timeline;
    Worker worker(job);
    const auto ending = worker.run();
    const std::uint64_t frames = timeline.frame_count();
    if (!ending) {
        timeline.is_failed.store(true);
        NUVRA_LOG_WARN(kTarget, "audio timeline analysis stopped: {}", ending.error().text());
        return;
    }
    if (*ending == Ending::Stopped) {
        NUVRA_LOG_DEBUG_F(kTarget, ({{"frames", frames}}), "audio timeline analysis stopped with its source");
        return;
    }
    timeline.is_complete.store(true);
    TrackStructure structure = structure::analyze_structure(structure_frames(timeline));
    log_structure(structure);
    timeline.structure.set(std::move(structure));
    const auto ms = static_cast<std::int64_t>(elapsed_ms(started));
    if (*ending == Ending::Ceiling) {
        NUVRA_LOG_INFO_F(kTarget, ({{"frames", frames}, {"ms", ms}}),
                         "audio timeline analyzed up to its three-hour ceiling; the rest follows the live analysis");
    } else {
        const float reference = std::round(timeline.reference_db.load() * 10.0f) / 10.0f;
        NUVRA_LOG_INFO_F(kTarget, ({{"frames", frames}, {"reference_db", reference}, {"ms", ms}}),
                         "audio timeline analyzed");
    }
}

TimelineWorker& TimelineWorker::operator=(TimelineWorker&& other) noexcept {
    if (this != &other) {
        stop();
        timeline_ = std::move(other.timeline_);
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

TimelineWorker::~TimelineWorker() { stop(); }

void TimelineWorker::stop() {
    if (stop_) stop_->store(true);
    join();
}

void TimelineWorker::join() {
    if (thread_.joinable()) thread_.join();
}

Result<TimelineWorker> start_audio_timeline(std::string path, std::optional<std::int64_t> track) {
    TimelineWorker worker;
    worker.timeline_ = std::make_shared<AudioTimeline>();
    worker.stop_ = std::make_shared<std::atomic<bool>>(false);
    TimelineJob job{std::move(path), track, worker.timeline_, worker.stop_};
    auto thread = NamedThread::start("audio-timeline", [job = std::move(job)] { analyze_audio_timeline(job); });
    if (!thread) return std::unexpected(thread.error());
    worker.thread_ = std::move(*thread);
    return worker;
}

}  // namespace nuvra::audio::analysis::timeline
