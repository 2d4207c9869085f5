#include "audio/decoder/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>

#include "core/url/url.h"
#include "ffmpeg_util/resample.h"
#include "logging/logging.h"

namespace nuvra::audio::decoder {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::decoder";
constexpr std::int64_t kReopenSkipTicks = 10'000'000;

using ffmpeg_util::av_error_text;

Error ffmpeg_failure(std::string_view context, int code) {
    return Error(ErrorKind::Io, std::string(context) + ": " + av_error_text(code));
}

std::int64_t to_ticks(std::int64_t ts, AVRational tb) {
    if (tb.den == 0) return 0;
    const __int128 ticks = static_cast<__int128>(ts) * tb.num * kTicksPerSecond / tb.den;
    return static_cast<std::int64_t>(std::clamp<__int128>(ticks, INT64_MIN, INT64_MAX));
}

std::string sample_format_text(int format) {
    const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    std::string text = name != nullptr ? name : "unknown";
    return text + (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) ? " (planar)" : " (packed)");
}

struct OpenedCodec {
    ffmpeg_util::CodecContextPtr context;
    AVRational time_base{0, 1};
    int codec_id = 0;
};

Result<OpenedCodec> open_audio_codec(const AVFormatContext& context, std::int64_t index) {
    if (index < 0 || index >= context.nb_streams || context.streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return fail(ErrorKind::NotFound, "no audio stream at index " + std::to_string(index));
    const AVStream& stream = *context.streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    OpenedCodec opened;
    opened.context.reset(avcodec_alloc_context3(codec));
    int rc = opened.context ? avcodec_parameters_to_context(opened.context.get(), stream.codecpar) : AVERROR(ENOMEM);
    if (rc < 0) return std::unexpected(ffmpeg_failure("codec ctx from params", rc));
    opened.context->pkt_timebase = stream.time_base;
    rc = codec == nullptr ? AVERROR_DECODER_NOT_FOUND : avcodec_open2(opened.context.get(), codec, nullptr);
    if (rc < 0) return std::unexpected(ffmpeg_failure("audio decoder", rc));
    const AVCodecContext& c = *opened.context;
    NUVRA_LOG_INFO(kLogTarget, "audio: opened stream {} codec={} ch={} rate={} fmt={} layout_empty={}", index,
                   avcodec_get_name(stream.codecpar->codec_id), c.ch_layout.nb_channels, c.sample_rate,
                   sample_format_text(c.sample_fmt), c.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC);
    opened.time_base = stream.time_base;
    opened.codec_id = stream.codecpar->codec_id;
    return opened;
}

}  // namespace

struct AudioDecoder::State {
    std::optional<std::int64_t> duration;
    bool is_gate_active = false;
    std::int64_t gate_target = 0;
    std::optional<std::int64_t> video_start;
    std::optional<Segment> segment;
    std::vector<AudioTrackInfo> tracks;
    std::optional<std::string> path;  // a plain local file, for reopening
    std::optional<std::vector<NamedPosition>> named_positions;
    std::optional<AudioBlock> pending_block;
    ffmpeg_util::ResamplerSlot resampler;
    bool has_resampler = false;
    std::optional<ffmpeg_util::MediaInput> input;
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    ffmpeg_util::CodecContextPtr codec;
    std::int64_t stream_index = -1;
    AVRational time_base{0, 1};
    std::int64_t pts_offset = 0;
    int codec_id = 0;
    std::uint16_t endpoint_channels = 2;
    bool is_reopen_mode = false;
    bool is_switch_pending = false;
    OutputLayout layout = OutputLayout::Stereo;
    ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
    ffmpeg_util::AvFramePtr frame = ffmpeg_util::make_frame();

    AVFormatContext* format() const { return input->format_context(); }
    Result<std::optional<AudioBlock>> decode();
    Result<bool> feed_packet();
    void check_codec_change();
    Result<std::optional<AudioBlock>> convert_frame();
    bool trim_to_segment(AudioBlock& block, bool& is_end);
    Result<void> seek(std::int64_t target);
    Result<void> seek_file(std::int64_t file_time, int flags);
    Result<void> reopen();
};

namespace {

ffmpeg_util::AvResult<ffmpeg_util::MediaInput> open_locator(const std::string& locator, const std::string& headers,
                                                             const std::shared_ptr<std::atomic<bool>>& stop_flag,
                                                             bool& is_stream) {
    const std::string_view before_bar = std::string_view(locator).substr(0, locator.find('|'));
    const auto scheme = url::split_scheme(before_bar);
    is_stream = scheme && url::is_stream_url_scheme(*scheme);
    ffmpeg_util::InputOptions options;
    options.stop_flag = stop_flag;
    if (is_stream) {
        options.mode = ffmpeg_util::OpenMode::NetworkStream;
        options.request_headers = headers;
    }
    return ffmpeg_util::open_input(locator, options);
}

}  // namespace

Result<AudioDecoder> AudioDecoder::open(const std::string& locator, const std::string& headers,
                                        std::optional<std::int64_t> video_start, std::uint16_t endpoint_channels) {
    auto state = std::make_unique<State>();
    bool is_stream = false;
    auto input = open_locator(locator, headers, state->stop_flag, is_stream);
    if (!input) return fail(ErrorKind::Io, "open input: " + av_error_text(input.error().code));
    state->input = std::move(*input);
    if (!is_stream) state->path = locator;
    AVFormatContext* format = state->format();
    state->tracks = describe_audio_track(*format);
    if (state->tracks.empty()) return fail(ErrorKind::NotFound, "no audio stream in container");
    std::int64_t chosen = state->tracks.front().key;
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (const auto& track : state->tracks) {
        if (track.key == best) chosen = best;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const bool is_listed = std::any_of(state->tracks.begin(), state->tracks.end(),
                                           [&](const AudioTrackInfo& t) { return t.key == static_cast<std::int64_t>(i); });
        if (!is_listed) format->streams[i]->discard = AVDISCARD_ALL;
    }
    const auto chosen_row = std::find_if(state->tracks.begin(), state->tracks.end(),
                                         [&](const AudioTrackInfo& t) { return t.key == chosen; });
    state->endpoint_channels = endpoint_channels;
    state->layout = pick_output_layout(chosen_row->channels, endpoint_channels);
    auto codec = open_audio_codec(*format, chosen);
    if (!codec) return std::unexpected(codec.error());
    state->codec = std::move(codec->context);
    state->time_base = codec->time_base;
    state->codec_id = codec->codec_id;
    state->stream_index = chosen;
    state->video_start = video_start;
    if (format->duration > 0) state->duration = format->duration * 10;
    const bool skips_chapters = std::string_view(format->iformat->name) == "flac" ||
                                av_dict_get(format->metadata, "cuesheet", nullptr, 0) != nullptr;
    if (!skips_chapters) {
        if (auto chapters = ffmpeg_util::input_chapters(*format)) {
            state->named_positions.emplace();
            for (const auto& chapter : *chapters) state->named_positions->push_back({chapter.name, chapter.start.count()});
        }
    }
    auto first = state->decode();
    if (!first) return std::unexpected(first.error());
    if (!*first) {
        NUVRA_LOG_WARN(kLogTarget, "audio: container yielded no audio frames at open");
        return AudioDecoder(std::move(state));
    }
    const std::int64_t raw = (*first)->pts;
    state->pts_offset = video_start ? raw - *video_start : 0;
    (*first)->pts = raw - state->pts_offset;
    state->pending_block = std::move(**first);
    NUVRA_LOG_INFO(kLogTarget, "audio: pts offset {} ms (raw first {} ms, video first {})", ticks_to_ms(state->pts_offset),
                   ticks_to_ms(raw), video_start ? std::to_string(ticks_to_ms(*video_start)) + " ms" : std::string("n/a"));
    return AudioDecoder(std::move(state));
}

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

Result<std::optional<AudioBlock>> AudioDecoder::decode() {
    if (state_->pending_block) return std::optional(std::exchange(state_->pending_block, std::nullopt));
    auto block = state_->decode();
    if (block && *block) (*block)->pts -= state_->pts_offset;
    return block;
}

Result<std::optional<AudioBlock>> AudioDecoder::State::decode() {
    for (;;) {
        const int rc = avcodec_receive_frame(codec.get(), frame.get());
        if (rc == AVERROR_EOF) {
            if (std::exchange(is_switch_pending, false))
                NUVRA_LOG_WARN(kLogTarget, "audio: track switch to stream {} produced no frame before EOF - the switched track stayed silent",
                               stream_index);
            return std::optional<AudioBlock>();
        }
        if (rc == AVERROR_INVALIDDATA) {
            NUVRA_LOG_WARN(kLogTarget, "audio: skipping corrupt decoded frame ({})", av_error_text(rc));
            continue;
        }
        if (rc == AVERROR(EAGAIN)) {
            auto fed = feed_packet();
            if (!fed) return std::unexpected(fed.error());
            continue;
        }
        if (rc < 0) return std::unexpected(ffmpeg_failure("receive_frame", rc));
        auto block = convert_frame();
        av_frame_unref(frame.get());
        if (!block) return block;
        if (!*block) continue;
        bool is_end = false;
        if (!trim_to_segment(**block, is_end)) {
            if (is_end) return std::optional<AudioBlock>();
            continue;
        }
        return block;
    }
}

void AudioDecoder::State::check_codec_change() {
    const AVCodecParameters& parameters = *format()->streams[stream_index]->codecpar;
    if (parameters.codec_id == codec_id) return;
    const char* old_name = avcodec_get_name(static_cast<AVCodecID>(codec_id));
    auto opened = open_audio_codec(*format(), stream_index);
    if (opened) {
        NUVRA_LOG_INFO(kLogTarget, "audio: stream {} changed codec {} -> {}; rebuilding the decoder", stream_index, old_name,
                       avcodec_get_name(parameters.codec_id));
        codec = std::move(opened->context);
        resampler = {};
    } else {
        NUVRA_LOG_WARN(kLogTarget, "audio: no decoder for the spliced-in {} ({}); that segment stays silent",
                       avcodec_get_name(parameters.codec_id), opened.error().text());
    }
    codec_id = parameters.codec_id;
}

// Reads until one packet of the stream went to the codec (or the end was signalled).
Result<bool> AudioDecoder::State::feed_packet() {
    for (;;) {
        auto read = ffmpeg_util::read_packet(*input, packet.get());
        if (!read) {
            if (const int rc = avcodec_send_packet(codec.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
                return std::unexpected(ffmpeg_failure("send_eof", rc));
            return false;
        }
        if (packet->stream_index != stream_index) continue;
        if (is_reopen_mode && is_gate_active) {
            const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE && to_ticks(ts, time_base) < gate_target - kReopenSkipTicks) continue;
        }
        check_codec_change();
        const int rc = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc == AVERROR_INVALIDDATA) {
            NUVRA_LOG_WARN(kLogTarget, "audio: skipping corrupt packet ({})", av_error_text(rc));
        } else if (rc == AVERROR(EAGAIN)) {
            NUVRA_LOG_WARN(kLogTarget, "audio: send_packet returned EAGAIN, draining decoder ({})", av_error_text(rc));
        } else if (rc < 0) {
            NUVRA_LOG_WARN(kLogTarget, "audio: skipping rejected packet ({})", av_error_text(rc));
        }
        return true;
    }
}

Result<std::optional<AudioBlock>> AudioDecoder::State::convert_frame() {
    const std::int64_t ts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
    const std::int64_t start = to_ticks(ts, time_base);
    const int in_rate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
    const std::int64_t in_end = in_rate > 0 ? start + static_cast<std::int64_t>(frame->nb_samples) * kTicksPerSecond / in_rate : start;
    if (is_gate_active) {
        if (in_end < gate_target) return std::optional<AudioBlock>();
        is_gate_active = false;
    }
    const ffmpeg_util::ResampleTarget target{layout_mask(layout), AV_SAMPLE_FMT_FLT, static_cast<int>(kOutputRateHz)};
    auto converted = ffmpeg_util::ensure_swr_context(resampler, *frame, codec->sample_rate, target);
    if (!converted) {
        const bool is_build = converted.error().kind == ffmpeg_util::ResampleErrorKind::Build;
        return std::unexpected(ffmpeg_failure(is_build ? "resampler" : "resample run", converted.error().error.code));
    }
    if (converted->code == 2) {
        NUVRA_LOG_INFO(kLogTarget, "audio: stream {} changed configuration mid-stream - now {}, {} ch at {} Hz", stream_index,
                       sample_format_text(frame->format), frame->ch_layout.nb_channels, codec->sample_rate);
    }
    const AVFrame& out = *converted->frame;
    if (out.nb_samples <= 0) return std::optional<AudioBlock>();
    const std::uint16_t channels = layout_channels(layout);
    const std::size_t count = static_cast<std::size_t>(out.nb_samples) * channels;
    if (out.linesize[0] < static_cast<int>(count * 4))
        return fail(ErrorKind::Io, "short resample output: got " + std::to_string(out.linesize[0]) + " bytes, expected " +
                                       std::to_string(count * 4));
    AudioBlock block;
    const auto* samples = reinterpret_cast<const float*>(out.data[0]);
    block.samples.assign(samples, samples + count);
    block.channels = channels;
    // The output ends where the input ended, less what the resampler still holds back, so that
    // consecutive blocks join without a seam.
    const std::int64_t held = swr_get_delay(resampler.context.get(), kTicksPerSecond);
    block.pts = in_end - held - block.duration();
    if (std::exchange(is_switch_pending, false)) {
        NUVRA_LOG_INFO(kLogTarget, "audio: first frame after track switch - stream {} raw_pts={} ms samples={}", stream_index,
                       ticks_to_ms(start), frame->nb_samples);
    }
    return std::optional(std::move(block));
}

// False when the block is dropped; `is_end` then says the segment is over.
bool AudioDecoder::State::trim_to_segment(AudioBlock& block, bool& is_end) {
    if (!segment) return true;
    const std::int64_t pts = block.pts - pts_offset;
    const std::size_t c = block.channels < 2 ? 1 : block.channels;
    const auto frames = static_cast<std::int64_t>(block.samples.size() / c);
    const std::int64_t rate = kOutputRateHz;
    if (pts < segment->start) {
        const std::int64_t skip = ((segment->start - pts) * rate + 5'000'000) / kTicksPerSecond;
        if (skip >= frames) return false;
        block.samples.erase(block.samples.begin(), block.samples.begin() + static_cast<std::ptrdiff_t>(skip * c));
        block.pts += skip * kTicksPerSecond / rate;
    }
    if (segment->end) {
        const std::int64_t now = block.pts - pts_offset;
        const std::int64_t keep = now >= *segment->end ? 0 : ((*segment->end - now) * rate + 5'000'000) / kTicksPerSecond;
        if (keep == 0) {
            is_end = true;
            return false;
        }
        if (keep < static_cast<std::int64_t>(block.samples.size() / c)) block.samples.resize(static_cast<std::size_t>(keep) * c);
    }
    return true;
}

Result<void> AudioDecoder::seek(std::int64_t target) { return state_->seek(target); }

Result<void> AudioDecoder::State::seek_file(std::int64_t file_time, int flags) {
    const std::int64_t us = std::max<std::int64_t>(file_time, 0) / 10;
    const int rc = flags == 0 ? avformat_seek_file(format(), -1, INT64_MIN, us, INT64_MAX, 0)
                              : avformat_seek_file(format(), -1, INT64_MIN, us, us, AVSEEK_FLAG_ANY);
    if (rc < 0) return std::unexpected(ffmpeg_failure("seek", rc));
    return {};
}

Result<void> AudioDecoder::State::seek(std::int64_t target) {
    const std::int64_t file_time = target + pts_offset;
    if (is_reopen_mode) {
        if (auto reopened = reopen(); !reopened) return reopened;
    } else if (auto sought = seek_file(file_time, 0); !sought) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio: keyframe seek to {} ms refused ({}); seeking to any packet", ticks_to_ms(file_time),
                        sought.error().text());
        if (auto any = seek_file(file_time, AVSEEK_FLAG_ANY); !any) {
            if (!path) return any;
            NUVRA_LOG_INFO(kLogTarget, "audio: the demuxer cannot seek; jumps read the file from its start to their target");
            is_reopen_mode = true;
            if (auto reopened = reopen(); !reopened) return reopened;
        }
    }
    avcodec_flush_buffers(codec.get());
    resampler = {};
    is_gate_active = true;
    gate_target = file_time;
    pending_block.reset();
    return {};
}

Result<void> AudioDecoder::State::reopen() {
    if (!path) return std::unexpected(ffmpeg_failure("reopen", AVERROR_INVALIDDATA));
    ffmpeg_util::InputOptions options;
    options.stop_flag = stop_flag;
    auto reopened = ffmpeg_util::open_input(*path, options);
    if (!reopened) return std::unexpected(ffmpeg_failure("reopen", reopened.error().code));
    AVFormatContext* format = reopened->format_context();
    if (stream_index >= format->nb_streams || format->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return std::unexpected(ffmpeg_failure("reopen", AVERROR_STREAM_NOT_FOUND));
    input = std::move(*reopened);
    return {};
}

Result<void> AudioDecoder::seek_to_start() {
    State& s = *state_;
    if (auto sought = s.seek_file(0, 0); !sought) return sought;
    avcodec_flush_buffers(s.codec.get());
    s.resampler = {};
    s.is_gate_active = false;
    s.pending_block.reset();
    return {};
}

Result<void> AudioDecoder::select_track(std::int64_t index, OutputLayout layout) {
    State& s = *state_;
    if (index == s.stream_index && layout == s.layout) return {};
    NUVRA_LOG_INFO(kLogTarget, "audio: select_track {} -> {} ({} out)", s.stream_index, index, layout_name(layout));
    auto opened = open_audio_codec(*s.format(), index);
    if (!opened) return std::unexpected(opened.error());
    s.format()->streams[index]->discard = AVDISCARD_DEFAULT;
    s.codec = std::move(opened->context);
    s.resampler = {};
    s.stream_index = index;
    s.time_base = opened->time_base;
    s.codec_id = opened->codec_id;
    s.layout = layout;
    s.is_gate_active = false;
    s.pending_block.reset();
    if (s.video_start) {
        const std::int64_t previous = s.pts_offset;
        s.pts_offset = 0;
        auto probe = [&]() -> Result<std::optional<AudioBlock>> {
            if (auto rewound = seek_to_start(); !rewound)
                return fail(ErrorKind::Io, "seek to start for track-switch offset probe: " + rewound.error().text());
            return s.decode();
        }();
        if (probe && *probe) {
            s.pts_offset = (*probe)->pts - *s.video_start;
            NUVRA_LOG_INFO(kLogTarget, "audio: track switch re-primed pts offset to {} ms (new raw first {} ms)",
                           ticks_to_ms(s.pts_offset), ticks_to_ms((*probe)->pts));
        } else if (probe) {
            s.pts_offset = previous;
            NUVRA_LOG_WARN(kLogTarget, "audio: new track {} yielded no frame on probe; pts offset retained from previous track", index);
        } else {
            s.pts_offset = previous;
            NUVRA_LOG_WARN(kLogTarget, "audio: track-switch offset probe failed ({}); pts offset retained from previous track",
                           probe.error().text());
        }
    }
    s.is_switch_pending = true;
    return {};
}

Result<bool> AudioDecoder::read_stream_packet(AVPacket* out) {
    State& s = *state_;
    for (;;) {
        auto read = ffmpeg_util::read_packet(*s.input, out);
        if (!read) return false;
        if (out->stream_index != s.stream_index) {
            av_packet_unref(out);
            continue;
        }
        if (s.is_gate_active) {
            const std::int64_t ts = out->pts != AV_NOPTS_VALUE ? out->pts : out->dts;
            const std::int64_t end = ts == AV_NOPTS_VALUE ? s.gate_target : to_ticks(ts + out->duration, s.time_base);
            if (end <= s.gate_target) {
                av_packet_unref(out);
                continue;
            }
            s.is_gate_active = false;
        }
        return true;
    }
}

bool AudioDecoder::has_first_block() const { return state_->pending_block.has_value(); }

std::optional<ffmpeg_util::AudioTrackDescription> open_external_audio(const std::string& locator) {
    const std::string_view before_bar = std::string_view(locator).substr(0, locator.find('|'));
    if (const auto scheme = url::split_scheme(before_bar); scheme && url::is_stream_url_scheme(*scheme)) return std::nullopt;
    auto decoder = AudioDecoder::open(locator, "", std::nullopt, 2);
    if (!decoder) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio: no playable sound in {}: {}", url::redact_url_credentials(locator), decoder.error().text());
        return std::nullopt;
    }
    if (!decoder->has_first_block()) return std::nullopt;
    auto description = ffmpeg_util::probe_external_audio(locator);
    if (!description) {
        NUVRA_LOG_WARN("nuvra::app::render_loop::load_file", "sound-only open of {} failed: {}", url::redact_url_credentials(locator),
                       description.error().text());
        return std::nullopt;
    }
    return std::move(*description);
}

const std::vector<AudioTrackInfo>& AudioDecoder::tracks() const { return state_->tracks; }
std::int64_t AudioDecoder::stream_index() const { return state_->stream_index; }
OutputLayout AudioDecoder::layout() const { return state_->layout; }
std::uint16_t AudioDecoder::endpoint_channels() const { return state_->endpoint_channels; }
std::optional<std::int64_t> AudioDecoder::duration() const { return state_->duration; }
const std::optional<std::vector<NamedPosition>>& AudioDecoder::named_positions() const { return state_->named_positions; }
int AudioDecoder::sample_rate() const { return state_->codec->sample_rate; }
const ffmpeg_util::MediaInput& AudioDecoder::input() const { return *state_->input; }
void AudioDecoder::set_segment(std::optional<Segment> segment) { state_->segment = segment; }
const std::shared_ptr<std::atomic<bool>>& AudioDecoder::stop_flag() const { return state_->stop_flag; }

}  // namespace nuvra::audio::decoder
