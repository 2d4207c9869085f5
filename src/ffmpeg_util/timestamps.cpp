#include "ffmpeg_util/timestamps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr AvTime kBackwardJump = std::chrono::seconds(1);
constexpr AvTime kForwardJump = std::chrono::seconds(10);
constexpr AvTime kBlurayForwardJump = std::chrono::seconds(1);
constexpr AvTime kDefaultStep = std::chrono::milliseconds(40);  // one picture at 25 Hz when a packet has no duration

// `ts` in `time_base` as FFmpeg's AV_TIME_BASE value.
AvTime av_time_of(std::int64_t ts, AVRational time_base) {
    return AvTime(av_rescale_q(ts, time_base, AVRational{1, AV_TIME_BASE}));
}

}  // namespace

std::optional<AvTime> TimestampTracker::anchor() const {
    return discontinuity_anchor ? discontinuity_anchor : seek_anchor;
}

AvTime TimestampTracker::offset() const {
    const auto it = streams.find(reference_stream);
    return it == streams.end() ? AvTime::zero() : it->second.offset;
}

void TimestampTracker::reset_after_seek(MediaTime target) {
    streams.clear();
    discontinuity_anchor.reset();
    seek_anchor = to_microseconds(target);
}

TimestampTracker stream_time_bases(const AVFormatContext& context, int reference_stream, bool is_bluray) {
    TimestampTracker tracker;
    tracker.reference_stream = reference_stream;
    tracker.is_bluray = is_bluray;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->start_time == AV_NOPTS_VALUE) continue;
        tracker.stream_start[static_cast<int>(i)] = av_time_of(stream->start_time, stream->time_base);
    }
    return tracker;
}

void note_timestamp_discontinuity(TimestampTracker& tracker, const AVPacket& packet, int stream_index,
                                  int time_base_num, int time_base_den) {
    if (stream_index != tracker.reference_stream || time_base_den == 0) return;
    const std::int64_t raw = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (raw == AV_NOPTS_VALUE) return;
    const AVRational time_base{time_base_num, time_base_den};
    const AvTime time = av_time_of(raw, time_base);
    StreamTimestampEntry& entry = tracker.streams[stream_index];
    if (entry.last_time) {
        const AvTime jump = time - *entry.last_time;
        const AvTime forward_limit = tracker.is_bluray ? kBlurayForwardJump : kForwardJump;
        if (jump < -kBackwardJump || jump > forward_limit) {
            const AvTime step = packet.duration > 0 ? av_time_of(packet.duration, time_base) : kDefaultStep;
            entry.offset += *entry.last_time + step - time;
            tracker.discontinuity_anchor = time + entry.offset;
            NUVRA_LOG_WARN("nuvra::ffmpeg_util", "demux: timestamp discontinuity on stream {} ({} ms)",
                           stream_index, std::chrono::duration_cast<std::chrono::milliseconds>(jump).count());
        }
    }
    entry.last_time = time;
    entry.repaired = RepairedPosition{time, entry.offset};
}

void apply_timestamp_offset(const TimestampTracker& tracker, AVPacket& packet, int time_base_num,
                            int time_base_den) {
    const AvTime tracker_offset = tracker.offset();
    if (tracker_offset == AvTime::zero() || time_base_num == 0) return;
    const std::int64_t offset =
        av_rescale_q(tracker_offset.count(), AVRational{1, AV_TIME_BASE}, AVRational{time_base_num, time_base_den});
    if (packet.pts != AV_NOPTS_VALUE) packet.pts += offset;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts += offset;
}

}  // namespace nuvra::ffmpeg_util
