#include "ffmpeg_util/resample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace nuvra::ffmpeg_util {
namespace {

AVChannelLayout input_layout(const AVFrame& frame) {
    AVChannelLayout layout{};
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame.ch_layout.nb_channels > 0) {
        av_channel_layout_copy(&layout, &frame.ch_layout);
    } else {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 2);
    }
    return layout;
}

std::uint64_t layout_mask(const AVChannelLayout& layout) {
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

}  // namespace

std::expected<ResampledFrame, ResampleError> ensure_swr_context(ResamplerSlot& slot, const AVFrame& input,
                                                                int decoder_rate_hz, const ResampleTarget& target) {
    AVChannelLayout in_layout = input_layout(input);
    const int in_rate = input.sample_rate > 0 ? input.sample_rate : decoder_rate_hz;
    const bool same_input = slot.context && slot.input_format == input.format && slot.input_rate_hz == in_rate &&
                            slot.input_mask == layout_mask(in_layout) && slot.input_channels == in_layout.nb_channels &&
                            slot.target.channel_mask == target.channel_mask &&
                            slot.target.sample_format == target.sample_format &&
                            slot.target.sample_rate_hz == target.sample_rate_hz;
    int code = 0;
    if (!same_input) {
        code = slot.context ? 2 : 1;
        AVChannelLayout out_layout{};
        av_channel_layout_from_mask(&out_layout, target.channel_mask);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &out_layout, static_cast<AVSampleFormat>(target.sample_format),
                                     target.sample_rate_hz, &in_layout, static_cast<AVSampleFormat>(input.format),
                                     in_rate, 0, nullptr);
        slot.context.reset(raw);
        if (rc >= 0) rc = swr_init(raw);
        av_channel_layout_uninit(&out_layout);
        if (rc < 0) {
            slot.context.reset();
            av_channel_layout_uninit(&in_layout);
            return std::unexpected(ResampleError{ResampleErrorKind::Build, make_av_error(rc, "setting up the resampler failed")});
        }
        slot.input_format = input.format;
        slot.input_rate_hz = in_rate;
        slot.input_mask = layout_mask(in_layout);
        slot.input_channels = in_layout.nb_channels;
        slot.target = target;
    }
    // swresample compares the frame's layout with the one it was built for: a frame without a
    // layout is converted through a reference that carries the default layout it was given.
    AvFramePtr relabelled;
    const AVFrame* source = &input;
    if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || input.ch_layout.nb_channels <= 0) {
        relabelled.reset(av_frame_clone(&input));
        if (relabelled) {
            av_channel_layout_uninit(&relabelled->ch_layout);
            av_channel_layout_copy(&relabelled->ch_layout, &in_layout);
            source = relabelled.get();
        }
    }
    av_channel_layout_uninit(&in_layout);

    ResampledFrame out{make_frame(), code};
    AVFrame* frame = out.frame.get();
    av_channel_layout_from_mask(&frame->ch_layout, target.channel_mask);
    frame->format = target.sample_format;
    frame->sample_rate = target.sample_rate_hz;
    const int rc = swr_convert_frame(slot.context.get(), frame, source);
    if (rc < 0) return std::unexpected(ResampleError{ResampleErrorKind::Run, make_av_error(rc, "resampling failed")});
    return out;
}

}  // namespace nuvra::ffmpeg_util
