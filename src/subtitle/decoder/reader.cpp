// The reader over one FFmpeg input: packets of the bound stream decoded with FFmpeg's subtitle
// decoder, seeking through the PGS index where the input is a .sup file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <fmt/core.h>

#include "core/utf8.h"
#include "ffmpeg_util/media_input.h"
#include "logging/logging.h"
#include "subtitle/decoder/decoder.h"
#include "subtitle/decoder/internal/packet_decoder.h"

namespace nuvra::subtitle::decoder {
namespace {

constexpr const char* kLog = "nuvra::subtitle::decoder";
using ffmpeg_util::AvError;

struct SubtitleOwner {
    AVSubtitle value{};
    bool filled = false;
    ~SubtitleOwner() {
        if (filled) avsubtitle_free(&value);
    }
};

Error stopped() { return Error(ErrorKind::Cancelled, "subtitle decoding stopped"); }

DecodedFrame describe_frame(const AVSubtitle& sub) {
    DecodedFrame frame;
    if (sub.pts != AV_NOPTS_VALUE) frame.pts_us = sub.pts;
    frame.start_display_ms = sub.start_display_time;
    frame.end_display_ms = sub.end_display_time;
    frame.rect_count = sub.num_rects;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* rect = sub.rects[i];
        switch (rect->type) {
            case SUBTITLE_BITMAP: {
                BitmapRect bitmap{.x = rect->x, .y = rect->y, .width = rect->w, .height = rect->h,
                                  .line_size = rect->linesize[0], .forced = (rect->flags & AV_SUBTITLE_FLAG_FORCED) != 0};
                if (rect->data[0] && rect->linesize[0] > 0 && rect->h > 0)
                    bitmap.indices = {rect->data[0], static_cast<std::size_t>(rect->linesize[0]) * rect->h};
                if (rect->data[1] && rect->nb_colors > 0)
                    bitmap.palette = {reinterpret_cast<const std::uint32_t*>(rect->data[1]),
                                      static_cast<std::size_t>(std::min(rect->nb_colors, 256))};
                frame.bitmaps.push_back(bitmap);
                break;
            }
            case SUBTITLE_ASS:
                if (rect->ass) frame.ass_lines.push_back(utf8::sanitize(rect->ass));
                break;
            case SUBTITLE_TEXT:
                if (rect->text) frame.plain_texts.push_back(utf8::sanitize(rect->text));
                break;
            default: break;
        }
    }
    return frame;
}

}  // namespace

namespace internal {

Result<PacketDecoder> PacketDecoder::open(const AVCodec* codec, const AVCodecParameters* parameters,
                                          const std::optional<std::string>& charset, Canvas declared,
                                          std::optional<Canvas> fallback) {
    PacketDecoder d;
    if (!codec) return fail(ErrorKind::Unsupported, "subtitle decoder: " + ffmpeg_util::av_error_text(AVERROR_DECODER_NOT_FOUND));
    d.codec_.reset(avcodec_alloc_context3(parameters ? nullptr : codec));
    if (!d.codec_) return fail("codec ctx from params: out of memory");
    if (parameters)
        if (const int rc = avcodec_parameters_to_context(d.codec_.get(), parameters); rc < 0)
            return fail("codec ctx from params: " + ffmpeg_util::av_error_text(rc));
    d.codec_->pkt_timebase = AVRational{1, 10'000'000};
    AVDictionary* options = nullptr;
    if (charset) av_dict_set(&options, "sub_charenc", charset->c_str(), 0);
    const int rc = avcodec_open2(d.codec_.get(), codec, &options);
    av_dict_free(&options);
    if (rc < 0) return fail("subtitle decoder: " + ffmpeg_util::av_error_text(rc));
    std::string header;
    if (d.codec_->subtitle_header && d.codec_->subtitle_header_size > 0)
        header = utf8::sanitize(std::string_view(reinterpret_cast<const char*>(d.codec_->subtitle_header),
                                                 static_cast<std::size_t>(d.codec_->subtitle_header_size)));
    d.context_ = ass::parse_ass_header(header, fallback ? std::optional(fallback->height) : std::nullopt);
    d.context_.is_ass_codec = codec->id == AV_CODEC_ID_ASS || codec->id == AV_CODEC_ID_SSA;
    d.canvas_ = declared;
    d.fallback_ = fallback;
    return d;
}

std::optional<feed::SubtitleEvent> PacketDecoder::decode(AVPacket* packet, MediaTime t, MediaTime d) {
    packet->pts = t.count();
    packet->dts = AV_NOPTS_VALUE;
    packet->duration = d.count();
    SubtitleOwner sub;
    int got = 0;
    const int rc = avcodec_decode_subtitle2(codec_.get(), &sub.value, &got, packet);
    sub.filled = got != 0;
    if (rc == AVERROR_INVALIDDATA) {
        NUVRA_LOG_WARN(kLog, "subtitle: skipping corrupt cue ({})", ffmpeg_util::av_error_text(rc));
        return std::nullopt;
    }
    if (rc < 0) return feed::SubtitleEvent(Error("decode subtitle: " + ffmpeg_util::av_error_text(rc)));
    if (!got) return std::nullopt;
    Canvas canvas = canvas_;
    if (canvas.width == 0 || canvas.height == 0) {
        if (codec_->width > 0 && codec_->height > 0) {
            canvas = {static_cast<std::uint32_t>(codec_->width), static_cast<std::uint32_t>(codec_->height)};
            canvas_ = canvas;
        } else if (fallback_) {
            canvas = *fallback_;
        }
    }
    return convert_decoded_frame(describe_frame(sub.value), t, d, canvas, context_);
}

void PacketDecoder::flush() { avcodec_flush_buffers(codec_.get()); }

}  // namespace internal

namespace {

class FfmpegSource final : public SeekableCueSource {
public:
    static Result<std::unique_ptr<SeekableCueSource>> open(const std::filesystem::path& path, std::uint64_t stream_index,
                                                           std::optional<std::string> charset, MediaTime offset) {
        ffmpeg_util::init_ffmpeg();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto input = ffmpeg_util::open_input(path.string(), {.stop_flag = stop});
        if (!input) return fail(input.error().to_error().kind, "open external subtitle: " + input.error().message);
        AVFormatContext* fc = input->format_context();
        if (stream_index >= fc->nb_streams || fc->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            return fail(ErrorKind::NotFound, "unknown subtitle track");
        auto source = std::unique_ptr<FfmpegSource>(new FfmpegSource(std::move(*input), stop));
        source->stream_ = static_cast<int>(stream_index);
        source->offset_ = offset;
        if (auto bound = source->bind(charset); !bound) return std::unexpected(bound.error());
        if (std::string_view(fc->iformat->name) == "sup") source->sup_index_ = index_sup_file(path);
        return std::unique_ptr<SeekableCueSource>(std::move(source));
    }

    feed::SubtitleEvent read_next_cue() override {
        AVFormatContext* fc = input_.format_context();
        ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
        for (;;) {
            if (cancelled()) return stopped();
            auto read = ffmpeg_util::read_packet(input_, packet.get());
            if (!read) {
                if (read.error().is_end_of_input()) return feed::EndOfInputEvent{};
                if (read.error().is_interrupted()) return stopped();
                return fail_with_context("read packet", read.error().to_error()).error();
            }
            if (packet->stream_index != stream_) continue;
            const AVStream* stream = fc->streams[stream_];
            const MediaTime t = packet->pts == AV_NOPTS_VALUE
                                    ? MediaTime{}
                                    : ffmpeg_util::to_media_time(packet->pts, stream->time_base.num, stream->time_base.den);
            const MediaTime d = packet->duration > 0 ? ffmpeg_util::to_media_time(packet->duration, stream->time_base.num,
                                                                                   stream->time_base.den)
                                                     : MediaTime{};
            if (auto event = decode(packet.get(), t + offset_, d)) return std::move(*event);
        }
    }

    void set_cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) override { cancel_ = std::move(flag); }

    Result<void> seek(MediaTime time) override {
        const MediaTime t = std::max(time - offset_, MediaTime{});
        AVFormatContext* fc = input_.format_context();
        if (sup_index_) {
            std::int64_t position = 0;
            for (const auto& [at, offset] : *sup_index_)
                if (at <= t) position = offset;
            const int rc = avformat_seek_file(fc, -1, INT64_MIN, position, INT64_MAX, AVSEEK_FLAG_BYTE);
            if (rc < 0 && !input_.is_stop_requested()) return fail("seek: " + ffmpeg_util::av_error_text(rc));
        } else if (auto sought = ffmpeg_util::seek_input(input_, t); !sought) {
            return fail("seek: " + sought.error().message);
        }
        decoder_->flush();
        return {};
    }


private:
    FfmpegSource(ffmpeg_util::MediaInput input, std::shared_ptr<std::atomic<bool>> stop)
        : input_(std::move(input)), stop_(std::move(stop)) {}

    bool cancelled() {
        if (cancel_ && cancel_->load()) input_.request_stop();
        return stop_->load();
    }

    Result<void> bind(const std::optional<std::string>& charset) {
        AVFormatContext* fc = input_.format_context();
        const AVStream* stream = fc->streams[stream_];
        std::optional<Canvas> fallback;
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            const AVStream* s = fc->streams[i];
            if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
            if (s->codecpar->width > 0 && s->codecpar->height > 0)
                fallback = Canvas{static_cast<std::uint32_t>(s->codecpar->width), static_cast<std::uint32_t>(s->codecpar->height)};
            break;
        }
        const Canvas declared{static_cast<std::uint32_t>(std::max(stream->codecpar->width, 0)),
                              static_cast<std::uint32_t>(std::max(stream->codecpar->height, 0))};
        auto decoder = internal::PacketDecoder::open(avcodec_find_decoder(stream->codecpar->codec_id), stream->codecpar,
                                                     charset, declared, fallback);
        if (!decoder) return std::unexpected(decoder.error());
        decoder_ = std::move(*decoder);
        return {};
    }

    std::optional<feed::SubtitleEvent> decode(AVPacket* packet, MediaTime t, MediaTime d) { return decoder_->decode(packet, t, d); }

    ffmpeg_util::MediaInput input_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    int stream_ = -1;
    MediaTime offset_{};
    std::optional<internal::PacketDecoder> decoder_;
    std::optional<SupIndex> sup_index_;
};

}  // namespace

Result<std::unique_ptr<SeekableCueSource>> open_seekable_stream(const std::filesystem::path& path,
                                                                std::uint64_t stream_index,
                                                                std::optional<std::string> charset, MediaTime time_offset) {
    return FfmpegSource::open(path, stream_index, std::move(charset), time_offset);
}

Result<std::unique_ptr<feed::CueEventSource>> open_subtitle_stream(const std::filesystem::path& path,
                                                                   std::uint64_t stream_index,
                                                                   std::optional<std::string> charset,
                                                                   MediaTime time_offset) {
    auto source = open_seekable_stream(path, stream_index, std::move(charset), time_offset);
    if (!source) return std::unexpected(source.error());
    return std::unique_ptr<feed::CueEventSource>(std::move(*source));
}

}  // namespace nuvra::subtitle::decoder
