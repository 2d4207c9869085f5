// The writer side of a video export: encode, mux, finish.
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg_util/export_writer.h"

namespace nuvra::ffmpeg_util {
namespace {

std::unexpected<ExportWriteError> muxer_error(ExportWriteStep step, int code, std::string_view what) {
    return std::unexpected(ExportWriteError{step, make_av_error(code, what).message});
}

struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

class Muxer {
public:
    Muxer(OpenedEncoder encoder) : encoder_(std::move(encoder)) {}

    std::expected<void, ExportWriteError> open(const std::filesystem::path& path, const std::vector<ExportChapter>& chapters) {
        AVFormatContext* raw = nullptr;
        int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr, path.string().c_str());
        if (rc < 0) return muxer_error(ExportWriteStep::Muxer, rc, "choosing the container failed");
        output_.reset(raw);
        stream_ = avformat_new_stream(raw, nullptr);
        if (stream_ == nullptr) return muxer_error(ExportWriteStep::Muxer, AVERROR(ENOMEM), "adding the video stream failed");
        avcodec_parameters_from_context(stream_->codecpar, encoder_.context.get());
        stream_->time_base = encoder_.context->time_base;
        if (auto written = write_export_chapters(raw, chapters); !written) return written;
        if ((raw->oformat->flags & AVFMT_NOFILE) == 0) {
            rc = avio_open(&raw->pb, path.string().c_str(), AVIO_FLAG_WRITE);
            if (rc < 0) return muxer_error(ExportWriteStep::Muxer, rc, "creating the file failed");
        }
        rc = avformat_write_header(raw, nullptr);
        if (rc < 0) return muxer_error(ExportWriteStep::Muxer, rc, "writing the file header failed");
        return {};
    }

    std::expected<void, ExportWriteError> encode(const ExportFrame* picture) {
        AVCodecContext* context = encoder_.context.get();
        int rc = 0;
        if (picture != nullptr) {
            auto frame = make_frame();
            if (auto filled = fill(*picture, frame.get()); !filled) return filled;
            rc = avcodec_send_frame(context, frame.get());
        } else {
            rc = avcodec_send_frame(context, nullptr);
        }
        if (rc < 0) return muxer_error(ExportWriteStep::Encoder, rc, "encoding a picture failed");
        return drain();
    }

    std::expected<void, ExportWriteError> finish() {
        if (auto flushed = encode(nullptr); !flushed) return flushed;
        const int rc = av_write_trailer(output_.get());
        if (rc < 0) return muxer_error(ExportWriteStep::Write, rc, "finishing the file failed");
        return {};
    }

private:
    // Fills `frame` in the encoder's format from a packed two-plane picture.
    std::expected<void, ExportWriteError> fill(const ExportFrame& picture, AVFrame* frame) {
        AVCodecContext* context = encoder_.context.get();
        const bool is_ten_bit = encoder_.signal.is_ten_bit;
        const AVPixelFormat packed = is_ten_bit ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
        const int sample = is_ten_bit ? 2 : 1;
        const std::size_t expected = static_cast<std::size_t>(context->width) * context->height * 3 / 2 * sample;
        if (picture.bytes.size() != expected) {
            return std::unexpected(ExportWriteError{ExportWriteStep::Encoder, "a picture has the wrong size for the export"});
        }
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        if (int rc = av_frame_get_buffer(frame, 0); rc < 0) return muxer_error(ExportWriteStep::Encoder, rc, "allocating a picture failed");
        const std::uint8_t* planes[4] = {picture.bytes.data(),
                                         picture.bytes.data() + static_cast<std::size_t>(context->width) * context->height * sample};
        const int strides[4] = {context->width * sample, context->width * sample};
        sws_.reset(sws_getCachedContext(sws_.release(), context->width, context->height, packed, context->width,
                                        context->height, context->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr));
        if (!sws_ || sws_scale(sws_.get(), planes, strides, 0, context->height, frame->data, frame->linesize) < 0) {
            return std::unexpected(ExportWriteError{ExportWriteStep::Encoder, "converting a picture for the encoder failed"});
        }
        frame->pts = from_media_time(picture.pts, context->time_base.num, context->time_base.den);
        return {};
    }

    std::expected<void, ExportWriteError> drain() {
        AVCodecContext* context = encoder_.context.get();
        auto packet = make_packet();
        for (;;) {
            int rc = avcodec_receive_packet(context, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return muxer_error(ExportWriteStep::Encoder, rc, "encoding a picture failed");
            av_packet_rescale_ts(packet.get(), context->time_base, stream_->time_base);
            packet->stream_index = stream_->index;
            rc = av_interleaved_write_frame(output_.get(), packet.get());
            if (rc < 0) return muxer_error(ExportWriteStep::Write, rc, "writing to the file failed");
        }
    }

    OpenedEncoder encoder_;
    OutputPtr output_;
    AVStream* stream_ = nullptr;  // owned by output_
    SwsContextPtr sws_;
};

}  // namespace

std::expected<void, ExportWriteError> export_writer_loop(const std::filesystem::path& path, OpenedEncoder encoder,
                                                         const std::vector<ExportChapter>& chapters,
                                                         ExportChannel& channel) {
    Muxer muxer(std::move(encoder));
    auto opened = muxer.open(path, chapters);
    if (!opened) {
        channel.close();  // the sender stops at once instead of filling a channel nobody reads
        return opened;
    }
    while (auto message = channel.pop()) {
        if (std::holds_alternative<ExportEnd>(*message)) break;
        if (auto encoded = muxer.encode(&std::get<ExportFrame>(*message)); !encoded) {
            channel.close();
            return encoded;
        }
    }
    return muxer.finish();
}

}  // namespace nuvra::ffmpeg_util
