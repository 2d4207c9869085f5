#include "ffmpeg_util/audio_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg_util/video_decoder.h"
#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";
constexpr const char* kContext = "audio probe";

AvError probe_error(int code) { return make_av_error(code, kContext); }

// Decodes the attached picture of `stream` into RGBA.
AvResult<CoverPicture> decode_cover(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) return std::unexpected(make_av_error(AVERROR_DECODER_NOT_FOUND, "cover decoder"));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return std::unexpected(make_av_error(AVERROR(ENOMEM), "cover decoder"));
    if (int rc = avcodec_parameters_to_context(context.get(), stream.codecpar); rc < 0)
        return std::unexpected(make_av_error(rc, "cover decoder"));
    if (int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0)
        return std::unexpected(make_av_error(rc, "cover decoder"));
    if (int rc = avcodec_send_packet(context.get(), &stream.attached_pic); rc < 0)
        return std::unexpected(make_av_error(rc, "cover packet"));
    (void)avcodec_send_packet(context.get(), nullptr);
    AvFramePtr frame = make_frame();
    if (int rc = avcodec_receive_frame(context.get(), frame.get()); rc < 0)
        return std::unexpected(make_av_error(rc, "cover frame"));
    if (auto checked = check_picture_size(frame->width, frame->height); !checked) return std::unexpected(checked.error());
    SwsContextPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr));
    if (!scaler) return std::unexpected(make_av_error(AVERROR(EINVAL), "cover scaler"));
    CoverPicture cover{static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height), {}};
    cover.rgba.resize(std::size_t{cover.width} * cover.height * 4);
    std::uint8_t* planes[4] = {cover.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(cover.width * 4), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return cover;
}

}  // namespace

AvResult<AudioProbe> probe_audio_file(const std::string& path) {
    auto input = open_input(path, InputOptions{.mode = OpenMode::Plain});
    if (!input) return std::unexpected(probe_error(input.error().code));
    AVFormatContext* context = input->format_context();
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::unexpected(probe_error(index));
    const AVStream& stream = *context->streams[index];
    AudioProbe probe;
    AudioTrackDescription& description = probe.stream;
    description.stream_index = index;
    description.codec_name = avcodec_get_name(stream.codecpar->codec_id);
    description.sample_rate_hz = stream.codecpar->sample_rate;
    description.channel_count = stream.codecpar->ch_layout.nb_channels;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        probe.duration = to_media_time(stream.duration, stream.time_base.num, stream.time_base.den);
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        probe.duration = to_media_time(context->duration, 1, AV_TIME_BASE);
    description.duration = probe.duration.value_or(kNoMediaTime);
    if (const AVDictionaryEntry* language = av_dict_get(stream.metadata, "language", nullptr, 0))
        description.language = language->value;
    if (const AVDictionaryEntry* title = av_dict_get(stream.metadata, "title", nullptr, 0)) description.title = title->value;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& candidate = *context->streams[i];
        if ((candidate.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || candidate.attached_pic.size <= 0) continue;
        if (auto cover = decode_cover(candidate)) probe.cover = std::move(*cover);
        else NUVRA_LOG_WARN(kLogTarget, "audio cover decode failed: {}", cover.error().message);
        break;
    }
    return probe;
}

}  // namespace nuvra::ffmpeg_util
