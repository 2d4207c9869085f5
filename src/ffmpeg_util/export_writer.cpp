#include "ffmpeg_util/export_writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";

std::unexpected<ExportWriteError> export_error(ExportWriteStep step, int code, std::string_view what) {
    return std::unexpected(ExportWriteError{step, make_av_error(code, what).message});
}

std::vector<const char*> encoder_names(bool is_h265) {
    if (is_h265) return {"hevc_nvenc", "libx265"};
    return {"h264_nvenc", "libx264"};
}

AVPixelFormat encoder_format(const AVCodec& codec, bool is_ten_bit) {
    const AVPixelFormat wanted[] = {is_ten_bit ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12,
                                    is_ten_bit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P};
    for (AVPixelFormat format : wanted) {
        for (const AVPixelFormat* f = codec.pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
            if (*f == format) return format;
        }
    }
    return AV_PIX_FMT_NONE;
}

std::optional<OpenedEncoder> try_encoder(const char* name, const ExportEncoderRequest& request, int& last_error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) return std::nullopt;
    const AVPixelFormat format = encoder_format(*codec, request.signal.is_ten_bit);
    if (format == AV_PIX_FMT_NONE) return std::nullopt;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = static_cast<int>(request.width);
    context->height = static_cast<int>(request.height);
    context->pix_fmt = format;
    context->time_base = AVRational{request.frame_rate_den, request.frame_rate_num};
    context->framerate = AVRational{request.frame_rate_num, request.frame_rate_den};
    if (request.bitrate_cap_kbps) context->rc_max_rate = context->bit_rate = std::int64_t{*request.bitrate_cap_kbps} * 1000;
    if (request.wants_global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool is_hdr = request.signal.transfer != ExportTransfer::Sdr;
    context->color_primaries = is_hdr ? AVCOL_PRI_BT2020 : AVCOL_PRI_BT709;
    context->colorspace = is_hdr ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
    context->color_trc = request.signal.transfer == ExportTransfer::Pq    ? AVCOL_TRC_SMPTE2084
                         : request.signal.transfer == ExportTransfer::Hlg ? AVCOL_TRC_ARIB_STD_B67
                                                                          : AVCOL_TRC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    static constexpr const char* kCrf[] = {"16", "20", "24", "28"};
    av_opt_set(context->priv_data, "crf", kCrf[std::clamp(request.quality_index, 0, 3)], 0);
    const int rc = avcodec_open2(context.get(), codec, nullptr);
    if (rc < 0) {
        last_error = rc;
        NUVRA_LOG_DEBUG(kLogTarget, "video export: {} did not open ({})", name, av_error_text(rc));
        return std::nullopt;
    }
    return OpenedEncoder{std::move(context), name, request.signal};
}

}  // namespace

std::expected<OpenedEncoder, ExportWriteError> export_encoder_candidates(const ExportEncoderRequest& request) {
    init_ffmpeg();
    if (request.width < 2 || request.height < 2 || request.width % 2 != 0 || request.height % 2 != 0) {
        return std::unexpected(ExportWriteError{ExportWriteStep::Encoder,
                                                "two-plane YUV needs even sides, got " + std::to_string(request.width) +
                                                    "x" + std::to_string(request.height)});
    }
    int last_error = AVERROR_ENCODER_NOT_FOUND;
    for (const char* name : encoder_names(request.is_h265)) {
        if (auto opened = try_encoder(name, request, last_error)) return std::move(*opened);
    }
    if (request.is_h265 && request.signal.is_ten_bit) {
        NUVRA_LOG_WARN(kLogTarget, "video export: no encoder writes 10-bit H.265 here, writing 8-bit SDR");
        ExportEncoderRequest sdr = request;
        sdr.signal = ExportSignal{};
        return export_encoder_candidates(sdr);
    }
    return export_error(ExportWriteStep::Encoder, last_error, "no export encoder opened");
}

std::expected<void, ExportWriteError> write_export_chapters(AVFormatContext* output,
                                                           const std::vector<ExportChapter>& chapters) {
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (chapter == nullptr) return std::unexpected(ExportWriteError{ExportWriteStep::Chapter, "adding a chapter failed"});
        chapter->id = static_cast<std::int64_t>(i) + 1;
        chapter->time_base = AVRational{1, kMediaTicksPerSecond};
        chapter->start = chapters[i].start.count();
        chapter->end = chapters[i].end.count();
        // The context owns the chapter (and frees it) from here on.
        int count = static_cast<int>(output->nb_chapters);
        av_dynarray_add(&output->chapters, &count, chapter);
        output->nb_chapters = static_cast<unsigned>(count);
        if (output->nb_chapters != i + 1 || av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0) < 0) {
            return std::unexpected(ExportWriteError{ExportWriteStep::Chapter, "copying a chapter's tags failed"});
        }
    }
    return {};
}

}  // namespace nuvra::ffmpeg_util
