#include "ffmpeg_util/audio_feed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <thread>

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";
constexpr int kOutputRateHz = 48000;

bool codec_fits(std::uint8_t format_code, AVCodecID codec) {
    switch (format_code) {
        case 1: return codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3;
        case 5: return codec == AV_CODEC_ID_DTS;
        default: return true;
    }
}

bool stream_fits(const AudioFeedSelection& selection, const AVStream& stream, int index) {
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    switch (selection.mode) {
        case AudioStreamSelection::ByIndex: return index == selection.stream_index;
        case AudioStreamSelection::ByPid:
            return stream.id == selection.pid && codec_fits(selection.format_code, stream.codecpar->codec_id);
        case AudioStreamSelection::Default: return codec_fits(selection.format_code, stream.codecpar->codec_id);
    }
    return false;
}

bool decoder_matches(const AudioFeed& feed, const AVCodecParameters& parameters) {
    return feed.decoder && feed.decoder_codec_id == parameters.codec_id &&
           feed.decoder_rate_hz == parameters.sample_rate && feed.decoder_channels == parameters.ch_layout.nb_channels;
}

bool open_decoder(AudioFeed& feed, const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    feed.decoder.reset();
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    int rc = AVERROR_DECODER_NOT_FOUND;
    if (codec != nullptr) {
        feed.decoder.reset(avcodec_alloc_context3(codec));
        rc = avcodec_parameters_to_context(feed.decoder.get(), &parameters);
        feed.decoder->pkt_timebase = stream.time_base;
        if (rc >= 0) rc = avcodec_open2(feed.decoder.get(), codec, nullptr);
    }
    if (rc < 0) {
        feed.decoder.reset();
        NUVRA_LOG_WARN(kLogTarget, "audio-feed: cannot open audio decoder ({})", av_error_text(rc));
        return false;
    }
    feed.decoder_codec_id = parameters.codec_id;
    feed.decoder_rate_hz = parameters.sample_rate;
    feed.decoder_channels = parameters.ch_layout.nb_channels;
    return true;
}

// Drops a block that ends before the seek target and trims one that straddles it, so that the
// first sound after a seek belongs to the target time.
bool trim_to_target(audio::bridge::PcmBlock& block, MediaTime target) {
    if (target == kNoMediaTime || block.pts >= target) return true;
    if (block.pts + block.duration() <= target) return false;
    const std::int64_t cut_frames = samples_in(target - block.pts, block.sample_rate_hz);
    const std::size_t cut = std::min(block.samples.size(), static_cast<std::size_t>(cut_frames) * block.channels);
    block.samples.erase(block.samples.begin(), block.samples.begin() + static_cast<std::ptrdiff_t>(cut));
    block.pts += media_time_of_samples(cut_frames, block.sample_rate_hz);
    return !block.samples.empty();
}

void push_block(AudioFeed& feed, audio::bridge::AudioBridge& bridge, const AVFrame& resampled, MediaTime pts,
                std::stop_token stop) {
    if (resampled.nb_samples <= 0) return;
    const int channels = resampled.ch_layout.nb_channels;
    audio::bridge::PcmBlock block;
    block.pts = pts;
    block.sample_rate_hz = kOutputRateHz;
    block.channels = static_cast<std::uint32_t>(channels);
    const auto* samples = reinterpret_cast<const float*>(resampled.data[0]);
    block.samples.assign(samples, samples + static_cast<std::size_t>(resampled.nb_samples) * channels);
    if (!trim_to_target(block, feed.drop_before)) return;
    feed.drop_before = kNoMediaTime;
    while (bridge.should_hold_back() && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)bridge.push(std::move(block));
}

}  // namespace

void audio_feed_reselect(AudioFeed& feed, const AudioFeedSelection& selection) {
    feed.selection = selection;
    feed.latched_stream = -1;
    feed.decoder.reset();
    feed.resampler = ResamplerSlot{};
}

bool audio_feed_latch_stream(AudioFeed& feed, const AVFormatContext& context, int stream_index) {
    if (feed.latched_stream >= 0) return stream_index == feed.latched_stream;
    if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context.nb_streams) return false;
    if (!stream_fits(feed.selection, *context.streams[stream_index], stream_index)) return false;
    feed.latched_stream = stream_index;
    NUVRA_LOG_INFO(kLogTarget, "audio-feed: latched audio stream #{}", stream_index);
    return true;
}

void audio_feed_open(AudioFeed& feed, audio::bridge::AudioBridge& bridge, const AVStream& stream,
                     const AVPacket& packet, std::stop_token stop) {
    if (!decoder_matches(feed, *stream.codecpar) && !open_decoder(feed, stream)) {
        bridge.add_feed_error();
        return;
    }
    int rc = avcodec_send_packet(feed.decoder.get(), &packet);
    if (rc == AVERROR(EAGAIN)) {
        audio_feed_decode(feed, bridge, stop);
        rc = avcodec_send_packet(feed.decoder.get(), &packet);
    }
    if (rc < 0) bridge.add_feed_error();
    audio_feed_decode(feed, bridge, stop);
}

void audio_feed_send_packet(AudioFeed& feed, audio::bridge::AudioBridge& bridge, std::stop_token stop) {
    if (!feed.decoder) {
        bridge.finish();
        return;
    }
    avcodec_send_packet(feed.decoder.get(), nullptr);
    audio_feed_decode(feed, bridge, stop);
    avcodec_flush_buffers(feed.decoder.get());
    bridge.finish();
}

void audio_feed_decode(AudioFeed& feed, audio::bridge::AudioBridge& bridge, std::stop_token stop) {
    if (!feed.decoder) return;
    const ResampleTarget target{feed.channel_mask, AV_SAMPLE_FMT_FLT, kOutputRateHz};
    for (;;) {
        const int rc = avcodec_receive_frame(feed.decoder.get(), feed.decoded.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) {
            bridge.add_feed_error();
            return;
        }
        const AVRational tb = feed.decoder->pkt_timebase;
        const MediaTime pts = to_media_time(feed.decoded->best_effort_timestamp, tb.num, tb.den);
        const int in_rate = feed.decoded->sample_rate > 0 ? feed.decoded->sample_rate : feed.decoder_rate_hz;
        const MediaTime in_end = in_rate > 0 ? pts + media_time_of_samples(feed.decoded->nb_samples, in_rate) : pts;
        auto resampled = ensure_swr_context(feed.resampler, *feed.decoded, feed.decoder_rate_hz, target);
        av_frame_unref(feed.decoded.get());
        if (!resampled) {
            bridge.add_feed_error();
            continue;
        }
        // The block ends where the input ended, less what the resampler still holds back.
        const MediaTime held(swr_get_delay(feed.resampler.context.get(), kMediaTicksPerSecond));
        const MediaTime out_length = media_time_of_samples(resampled->frame->nb_samples, kOutputRateHz);
        if (pts != kNoMediaTime) push_block(feed, bridge, *resampled->frame, in_end - held - out_length, stop);
    }
}

void audio_feed_flush(AudioFeed& feed, MediaTime target) {
    if (feed.decoder) avcodec_flush_buffers(feed.decoder.get());
    feed.resampler = ResamplerSlot{};
    feed.drop_before = target;
}

}  // namespace nuvra::ffmpeg_util
