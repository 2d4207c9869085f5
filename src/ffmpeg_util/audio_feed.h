// The audio feed: follows one audio stream of an input, decodes its packets and hands the sound
// to an AudioBridge as 48,000 Hz interleaved 32-bit float blocks with presentation times.
// Owned by the demultiplexing thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/bridge/audio_bridge.h"
#include "ffmpeg_util/av_owners.h"
#include "ffmpeg_util/resample.h"

extern "C" {
struct AVStream;
}

namespace nuvra::ffmpeg_util {

enum class AudioStreamSelection : std::uint8_t {
    Default,  // the first audio stream that fits the format code
    ByIndex,  // the stream with `stream_index`
    ByPid,    // the stream whose container id is `pid` and whose codec fits the format code
};

// Which codecs a format code accepts: 0 any decodable audio, 1 the AC-3 family, 5 DTS, any other
// code any audio.
struct AudioFeedSelection {
    AudioStreamSelection mode = AudioStreamSelection::Default;
    int stream_index = -1;
    int pid = 0;
    std::uint8_t format_code = 0;
};

struct AudioFeed {
    AudioFeedSelection selection;
    int latched_stream = -1;           // -1 when none
    MediaTime drop_before = kNoMediaTime;  // after a seek: sound before the target is dropped
    std::uint64_t channel_mask = 0x3;  // output layout (stereo unless set)
    CodecContextPtr decoder;           // absent until the first packet, closed on a new clip
    int decoder_codec_id = 0;          // what `decoder` was opened for
    int decoder_rate_hz = 0;
    int decoder_channels = 0;
    ResamplerSlot resampler;
    AvFramePtr decoded = make_frame();
};

// Re-decides which stream the feed follows; the latched stream and decoder are dropped.
void audio_feed_reselect(AudioFeed& feed, const AudioFeedSelection& selection);

// True when a packet of `stream_index` belongs to the followed stream; latches the first stream
// that fits when none is latched yet ("audio-feed: latched audio stream #N").
bool audio_feed_latch_stream(AudioFeed& feed, const AVFormatContext& context, int stream_index);

// Hands one packet of the followed stream to the feed: (re)opens the decoder when the stream's
// codec parameters change ("audio-feed: cannot open audio decoder (...)" on failure), decodes and
// pushes the blocks onto the bridge. Decoding errors count in the bridge's feed_errors. While the
// bridge holds a lot and its consumer keeps popping, it waits (10 ms at a time) before pushing.
void audio_feed_open(AudioFeed& feed, audio::bridge::AudioBridge& bridge, const AVStream& stream,
                     const AVPacket& packet, std::stop_token stop = {});

// The finishing step: drains the decoder, pushes what it still held and marks the bridge
// finished.
void audio_feed_send_packet(AudioFeed& feed, audio::bridge::AudioBridge& bridge, std::stop_token stop = {});

// Receives every frame the decoder can give and pushes it (used by the two above).
void audio_feed_decode(AudioFeed& feed, audio::bridge::AudioBridge& bridge, std::stop_token stop = {});

// Forgets buffered sound after a seek to `target`; sound before it is dropped from then on. The
// latched stream stays.
void audio_feed_flush(AudioFeed& feed, MediaTime target);

}  // namespace nuvra::ffmpeg_util
