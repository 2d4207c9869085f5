// Timestamp repair for inputs whose clocks jump (transport streams, joined Blu-ray clips): one
// reference stream is watched, and a jump shifts every later time by an offset so that the time
// line stays continuous. Owned by the thread that reads the input.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "ffmpeg_util/av_owners.h"

namespace nuvra::ffmpeg_util {

// Times here are FFmpeg's own AV_TIME_BASE values (microseconds on the input's time line).
using AvTime = std::chrono::microseconds;

struct RepairedPosition {
    AvTime base{};        // the packet's own time
    AvTime correction{};  // added to it
};

struct StreamTimestampEntry {
    std::optional<RepairedPosition> repaired;
    std::optional<AvTime> last_time;
    AvTime offset{};
};

struct TimestampTracker {
    std::map<int, StreamTimestampEntry> streams;  // keyed by stream index
    std::optional<AvTime> discontinuity_anchor;   // chosen at the last jump
    std::optional<AvTime> seek_anchor;            // the last seek target
    int reference_stream = -1;
    bool is_bluray = false;
    std::map<int, AvTime> stream_start;           // streams that state a start time

    // The anchor in force: the discontinuity's when present, else the seek's.
    std::optional<AvTime> anchor() const;
    // The offset the reference stream currently adds (0 before any jump).
    AvTime offset() const;
    // After a seek to `target`: the table is emptied, the jump anchor cleared, the seek anchor set
    // (in whole microseconds, truncated toward zero).
    void reset_after_seek(MediaTime target);
};

// The repair state of an input: nothing seen yet, `reference_stream` watched.
TimestampTracker stream_time_bases(const AVFormatContext& context, int reference_stream, bool is_bluray);

// Updates the tracker from one packet of the reference stream (its dts, else its pts, in the
// given time base). A jump backwards of more than 1 s, or forwards of more than 10 s (1 s on a
// Blu-ray title), is a discontinuity: logged as "demux: timestamp discontinuity on stream N"
// and absorbed into the offset so the repaired time continues one packet after the last.
void note_timestamp_discontinuity(TimestampTracker& tracker, const AVPacket& packet, int stream_index,
                                  int time_base_num, int time_base_den);

// Shifts a packet's pts and dts (in its stream's time base) by the tracker's offset.
void apply_timestamp_offset(const TimestampTracker& tracker, AVPacket& packet, int time_base_num,
                            int time_base_den);

}  // namespace nuvra::ffmpeg_util
