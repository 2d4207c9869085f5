// The tempo filter: changes the playback speed of decoded PCM without changing its pitch, through
// FFmpeg's "atempo" filter. It keeps the last 12 s of its input so that a speed change can
// re-filter, at the new speed, the audio from the position now heard. Owned by one decode thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_formats.h"
#include "audio/output/shared.h"
#include "ffmpeg_util/av_owners.h"

namespace nuvra::audio::tempo {

enum class TempoErrorKind : std::uint8_t { Ffmpeg, MissingFilter, FrameTooShort, LostEnd };

struct TempoError {
    TempoErrorKind kind = TempoErrorKind::Ffmpeg;
    std::string context;  // the step, the missing filter's name, or "in"/"out"
    int code = 0;         // FFmpeg's error, or the plane size for FrameTooShort

    std::string text() const;
};

// "atempo=X,aformat=sample_fmts=flt", with two stages when the speed is below 0.5x.
std::string atempo_chain(std::uint32_t speed);

struct RetainedBlock {
    std::vector<float> samples;
    std::int64_t pts = 0;  // ticks
};

struct SpeedChange {
    std::optional<TempoError> status;  // the first failure, if any
    std::span<const float> tail;       // the retained audio from the position, at the speed in force
    std::int64_t lead = 0;             // ticks from the position to the first retained audio
    std::uint32_t speed = 1000;        // in force
};

class TempoFilter {
public:
    explicit TempoFilter(OutputLayout layout);
    TempoFilter(TempoFilter&&) noexcept;
    TempoFilter& operator=(TempoFilter&&) noexcept;
    ~TempoFilter();

    std::uint32_t speed() const { return speed_; }
    bool has_failed() const { return is_failed_; }
    std::uint32_t failed_speed() const { return failed_speed_; }
    void remember_failure(std::uint32_t speed) { is_failed_ = true, failed_speed_ = speed; }
    std::uint16_t channels() const { return layout_channels(layout_); }
    const std::deque<RetainedBlock>& retained() const { return retained_; }
    // Drops retained blocks that end at or before `position`.
    void drop_heard(std::int64_t position);

    // Retains the block and filters it; at normal speed returns `samples` themselves. The result
    // stays valid until the next call. On failure the filter falls back to normal speed.
    std::expected<std::span<const float>, TempoError> feed_block(std::int64_t pts, std::span<const float> samples);
    // End of input: the graph's tail; the graph is rebuilt for input after a later seek.
    std::expected<std::span<const float>, TempoError> drain();
    // After a seek or a new window: forgets the retained audio and rebuilds at the current speed.
    void reset(output::AudioShared& shared);
    // Applies `speed` from `position` on; see SpeedChange.
    SpeedChange change_speed(output::AudioShared& shared, std::uint32_t speed, std::int64_t position, bool is_ended);
    // Sets the speed before anything was heard: no re-filtering.
    void set_speed_quietly(output::AudioShared& shared, std::uint32_t speed);

private:
    std::optional<TempoError> build();
    std::optional<TempoError> push(std::span<const float> samples);
    std::optional<TempoError> pull();
    std::optional<TempoError> finish_input();
    std::optional<TempoError> refilter_from(std::int64_t position, bool is_ended);
    void fall_back();

    ffmpeg_util::FilterGraphPtr graph_;
    std::uint64_t frames_fed_ = 0;
    std::deque<RetainedBlock> retained_;
    std::vector<float> output_;
    std::uint32_t speed_ = 1000;
    OutputLayout layout_;
    bool is_failed_ = false;
    std::uint32_t failed_speed_ = 0;
};

}  // namespace nuvra::audio::tempo
