#include "ffmpeg_util/timestamps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr std::int64_t kBackwardJumpUs = 1'000'000;
constexpr std::int64_t kForwardJumpUs = 10'000'000;
constexpr std::int64_t kBlurayForwardJumpUs = 1'000'000;
constexpr std::int64_t kDefaultStepUs = 40'000;  // one picture at 25 Hz when a packet has no duration

}  // namespace

std::optional<std::int64_t> TimestampTracker::anchor_us() const {
    return discontinuity_anchor_us ? discontinuity_anchor_us : seek_anchor_us;
}

std::int64_t TimestampTracker::offset_us() const {
    const auto it = streams.find(reference_stream);
    return it == streams.end() ? 0 : it->second.offset_us;
}

void TimestampTracker::reset_after_seek(std::int64_t target_us) {
    streams.clear();
    discontinuity_anchor_us.reset();
    seek_anchor_us = target_us;
}

TimestampTracker stream_time_bases(const AVFormatContext& context, int reference_stream, bool is_bluray) {
    TimestampTracker tracker;
    tracker.reference_stream = reference_stream;
    tracker.is_bluray = is_bluray;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->start_time == AV_NOPTS_VALUE) continue;
        tracker.stream_start_us[static_cast<int>(i)] =
            av_rescale_q(stream->start_time, stream->time_base, AVRational{1, AV_TIME_BASE});
    }
    return tracker;
}

void note_timestamp_discontinuity(TimestampTracker& tracker, const AVPacket& packet, int stream_index,
                                  int time_base_num, int time_base_den) {
    if (stream_index != tracker.reference_stream || time_base_den == 0) return;
    const std::int64_t raw = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (raw == AV_NOPTS_VALUE) return;
    const AVRational time_base{time_base_num, time_base_den};
    const std::int64_t time_us = av_rescale_q(raw, time_base, AVRational{1, AV_TIME_BASE});
    StreamTimestampEntry& entry = tracker.streams[stream_index];
    if (entry.last_time_us) {
        const std::int64_t jump = time_us - *entry.last_time_us;
        const std::int64_t forward_limit = tracker.is_bluray ? kBlurayForwardJumpUs : kForwardJumpUs;
        if (jump < -kBackwardJumpUs || jump > forward_limit) {
            std::int64_t step = packet.duration > 0 ? av_rescale_q(packet.duration, time_base, AVRational{1, AV_TIME_BASE})
                                                    : kDefaultStepUs;
            entry.offset_us += *entry.last_time_us + step - time_us;
            tracker.discontinuity_anchor_us = time_us + entry.offset_us;
            NUVRA_LOG_WARN("nuvra::ffmpeg_util", "demux: timestamp discontinuity on stream {} ({} ms)",
                           stream_index, jump / 1000);
        }
    }
    entry.last_time_us = time_us;
    entry.repaired = RepairedPosition{time_us, entry.offset_us};
}

void apply_timestamp_offset(const TimestampTracker& tracker, AVPacket& packet, int time_base_num,
                            int time_base_den) {
    const std::int64_t offset_us = tracker.offset_us();
    if (offset_us == 0 || time_base_num == 0) return;
    const std::int64_t offset = av_rescale_q(offset_us, AVRational{1, AV_TIME_BASE}, AVRational{time_base_num, time_base_den});
    if (packet.pts != AV_NOPTS_VALUE) packet.pts += offset;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts += offset;
}

}  // namespace nuvra::ffmpeg_util
