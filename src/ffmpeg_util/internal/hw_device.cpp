#include "ffmpeg_util/internal/hw_device.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";

AVPixelFormat pick_vaapi_format(AVCodecContext* context, const AVPixelFormat* offered) {
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI) return *f;
    }
    // The stream needs a format the device cannot give: decode in software from here on.
    NUVRA_LOG_INFO(kLogTarget, "video decoder: VAAPI cannot decode this stream, using software");
    av_buffer_unref(&context->hw_device_ctx);
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(*f);
        if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0) return *f;
    }
    return AV_PIX_FMT_NONE;
}

bool codec_has_vaapi(const AVCodec* codec) {
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (config == nullptr) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI &&
            (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0) {
            return true;
        }
    }
}

}  // namespace

bool attach_vaapi(AVCodecContext* context, const AVCodec* codec) {
    if (!codec_has_vaapi(codec)) return false;
    AVBufferRef* device = nullptr;
    const int rc = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
    if (rc < 0) {
        NUVRA_LOG_DEBUG(kLogTarget, "video decoder: no VAAPI device ({}), decoding in software",
                        av_error_text(rc));
        return false;
    }
    context->hw_device_ctx = device;
    context->get_format = pick_vaapi_format;
    return true;
}

AvResult<const AVFrame*> download_if_hardware(const AVFrame* frame, AVFrame* scratch) {
    if (frame->hw_frames_ctx == nullptr) return frame;
    av_frame_unref(scratch);
    const int rc = av_hwframe_transfer_data(scratch, frame, 0);
    if (rc < 0) return std::unexpected(make_av_error(rc, "copying a hardware picture failed"));
    av_frame_copy_props(scratch, frame);
    return scratch;
}

}  // namespace nuvra::ffmpeg_util::internal
