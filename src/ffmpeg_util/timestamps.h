// Timestamp repair for inputs whose clocks jump (transport streams, joined Blu-ray clips): one
// reference stream is watched, and a jump shifts every later time by an offset so that the time
// line stays continuous. Owned by the thread that reads the input.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "ffmpeg_util/av_owners.h"

namespace nuvra::ffmpeg_util {

struct RepairedPosition {
    std::int64_t base_us = 0;        // the packet's own time
    std::int64_t correction_us = 0;  // added to it
};

struct StreamTimestampEntry {
    std::optional<RepairedPosition> repaired;
    std::optional<std::int64_t> last_time_us;
    std::int64_t offset_us = 0;
};

struct TimestampTracker {
    std::map<int, StreamTimestampEntry> streams;       // keyed by stream index
    std::optional<std::int64_t> discontinuity_anchor_us;  // chosen at the last jump
    std::optional<std::int64_t> seek_anchor_us;           // the last seek target
    int reference_stream = -1;
    bool is_bluray = false;
    std::map<int, std::int64_t> stream_start_us;       // streams that state a start time

    // The anchor in force: the discontinuity's when present, else the seek's.
    std::optional<std::int64_t> anchor_us() const;
    // The offset the reference stream currently adds (0 before any jump).
    std::int64_t offset_us() const;
    // After a seek: the table is emptied, the jump anchor cleared, the seek anchor set.
    void reset_after_seek(std::int64_t target_us);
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
