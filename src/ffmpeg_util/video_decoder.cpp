#include "ffmpeg_util/video_decoder.h"

#include <cstdlib>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <fmt/core.h>

#include "ffmpeg_util/internal/deinterlacer.h"
#include "ffmpeg_util/internal/frame_convert.h"
#include "ffmpeg_util/internal/hw_device.h"
#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";

HwDecode hw_choice(HwDecode requested) {
    const char* value = std::getenv("NUVRA_HW_DECODE");
    if (value == nullptr) return requested;
    const std::string_view v(value);
    if (v == "0" || v == "off" || v == "software") return HwDecode::Software;
    if (v == "vaapi" || v == "1") return HwDecode::Vaapi;
    return requested;
}

StreamColourFacts colour_facts_of(const AVFrame& frame) {
    StreamColourFacts facts{frame.color_primaries, frame.color_trc, frame.colorspace, frame.color_range};
    if (const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* levels = reinterpret_cast<const AVContentLightMetadata*>(side->data);
        if (levels->MaxCLL > 0) facts.max_cll = levels->MaxCLL;
        if (levels->MaxFALL > 0) facts.max_fall = levels->MaxFALL;
    }
    return facts;
}

// The formats whose pictures reach the renderer as they are; their planes are made in the
// picture pool. Others are converted after decoding anyway and keep FFmpeg's own allocation.
bool is_pooled_format(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P: case AV_PIX_FMT_NV12:
        case AV_PIX_FMT_YUV420P10LE: case AV_PIX_FMT_YUV422P10LE: case AV_PIX_FMT_YUV444P10LE:
            return true;
        default:
            return false;
    }
}

// Bytes FFmpeg's own allocator adds after each plane: reads of a whole SIMD block past the end.
constexpr std::size_t kPlanePadding = 16 + 64;

void release_plane(void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<PlaneMemory>*>(opaque); }

// The decoder's allocator (get_buffer2): every plane of a picture is made in memory of the
// picture pool, laid out as FFmpeg's own allocator lays it out (line sizes widened until they
// meet the codec's alignment), so that the decoded picture is used where it lies. Called on the
// decoder's threads.
int pool_get_buffer2(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* pool = static_cast<FramePool*>(context->opaque);
    if (pool == nullptr || (context->codec->capabilities & AV_CODEC_CAP_DR1) == 0 || !is_pooled_format(frame->format))
        return avcodec_default_get_buffer2(context, frame, flags);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    int width = frame->width;
    int height = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &width, &height, align);
    int linesize[4] = {};
    for (int w = width;; w += w & ~(w - 1)) {
        if (av_image_fill_linesizes(linesize, format, w) < 0) return AVERROR(EINVAL);
        bool is_aligned = true;
        for (int i = 0; i < 4; ++i) is_aligned = is_aligned && linesize[i] % std::max(align[i], 1) == 0;
        if (is_aligned) break;
    }
    const ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, strides) < 0) return AVERROR(EINVAL);
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        std::shared_ptr<PlaneMemory> memory = pool->take_plane_memory(sizes[i] + kPlanePadding);
        if (memory) {
            auto* holder = new std::shared_ptr<PlaneMemory>(std::move(memory));
            frame->buf[i] = av_buffer_create((*holder)->data(), sizes[i] + kPlanePadding, release_plane, holder, 0);
            if (frame->buf[i] == nullptr) delete holder;
        }
        if (frame->buf[i] == nullptr) {
            for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace

struct VideoDecoder::State {
    CodecContextPtr context;
    AVRational time_base{1, 1};
    VideoDecoderOptions options;
    bool is_hardware = false;
    internal::Deinterlacer deinterlacer{1, 1};
    internal::FrameConverter converter;
    AvFramePtr decoded = make_frame();
    AvFramePtr downloaded = make_frame();
    AvFramePtr filtered = make_frame();
    MediaTime last_timestamp = kNoMediaTime;
    MediaTime nominal_duration{};
    std::optional<StreamColourFacts> colour_facts;  // of the last picture, to log changes once
    ColourDescription colour;

    AvResult<void> receive_all(std::vector<DecodedFrame>& out);
    AvResult<void> take_picture(AVFrame* frame, std::vector<DecodedFrame>& out);
    AvResult<void> pull_deinterlaced(std::vector<DecodedFrame>& out);
    AvResult<void> emit(const AVFrame& frame, bool was_interlaced, std::vector<DecodedFrame>& out);
    MediaTime repaired_timestamp(const AVFrame& frame, MediaTime duration);
};

AvResult<void> check_picture_size(int width, int height) {
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kMaxPictureSide ||
        static_cast<std::uint32_t>(height) > kMaxPictureSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels) {
        return std::unexpected(AvError{AVERROR_INVALIDDATA,
                                       fmt::format("picture size {}x{} is not one the player decodes", width, height)});
    }
    return {};
}

AvResult<VideoDecoder> VideoDecoder::open(const AVStream& stream, const VideoDecoderOptions& options) {
    init_ffmpeg();
    const AVCodecParameters& parameters = *stream.codecpar;
    if (parameters.width != 0 || parameters.height != 0) {
        if (auto ok = check_picture_size(parameters.width, parameters.height); !ok) return std::unexpected(ok.error());
    }
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) {
        return std::unexpected(AvError{AVERROR_DECODER_NOT_FOUND,
                                       fmt::format("no decoder for {}", avcodec_get_name(parameters.codec_id))});
    }
    auto state = std::make_unique<State>();
    state->context.reset(avcodec_alloc_context3(codec));
    if (!state->context) std::abort();
    AVCodecContext* context = state->context.get();
    if (int rc = avcodec_parameters_to_context(context, &parameters); rc < 0) {
        return std::unexpected(make_av_error(rc, "setting up the video decoder failed"));
    }
    context->pkt_timebase = stream.time_base;
    context->max_pixels = static_cast<std::int64_t>(kMaxPicturePixels);
    context->thread_count = options.thread_count;
    if (hw_choice(options.hw) != HwDecode::Software) state->is_hardware = internal::attach_vaapi(context, codec);
    state->options = options;
    if (!state->options.pool) state->options.pool = FramePool::create();
    context->opaque = state->options.pool.get();  // the State keeps the pool for the context's life
    context->get_buffer2 = pool_get_buffer2;
    if (int rc = avcodec_open2(context, codec, nullptr); rc < 0) {
        return std::unexpected(make_av_error(rc, "opening the video decoder failed"));
    }
    state->time_base = stream.time_base;
    state->deinterlacer = internal::Deinterlacer(stream.time_base.num, stream.time_base.den);
    AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) state->nominal_duration = to_media_time(1, rate.den, rate.num);
    return VideoDecoder(std::move(state));
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::is_hardware() const { return state_->is_hardware && state_->context->hw_device_ctx != nullptr; }
std::string VideoDecoder::codec_name() const { return state_->context->codec->name; }
MediaTime VideoDecoder::nominal_frame_duration() const { return state_->nominal_duration; }

AvResult<void> VideoDecoder::decode(const AVPacket* packet, std::vector<DecodedFrame>& out) {
    AVCodecContext* context = state_->context.get();
    int rc = avcodec_send_packet(context, packet);
    if (rc == AVERROR(EAGAIN)) {
        if (auto ok = state_->receive_all(out); !ok) return ok;
        rc = avcodec_send_packet(context, packet);
    }
    if (rc < 0 && rc != AVERROR_EOF) {
        // A rejected packet still leaves earlier pictures to collect.
        (void)state_->receive_all(out);
        return std::unexpected(make_av_error(rc, "decoding a picture failed"));
    }
    auto received = state_->receive_all(out);
    if (packet == nullptr && state_->deinterlacer.is_active()) {
        if (auto ok = state_->deinterlacer.push(nullptr); ok) (void)state_->pull_deinterlaced(out);
    }
    return received;
}

void VideoDecoder::flush() {
    avcodec_flush_buffers(state_->context.get());
    state_->deinterlacer.reset();
    state_->last_timestamp = kNoMediaTime;
}

AvResult<void> VideoDecoder::State::receive_all(std::vector<DecodedFrame>& out) {
    for (;;) {
        const int rc = avcodec_receive_frame(context.get(), decoded.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return std::unexpected(make_av_error(rc, "decoding a picture failed"));
        auto taken = take_picture(decoded.get(), out);
        av_frame_unref(decoded.get());
        if (!taken) return taken;
    }
}

AvResult<void> VideoDecoder::State::take_picture(AVFrame* frame, std::vector<DecodedFrame>& out) {
    auto readable = internal::download_if_hardware(frame, downloaded.get());
    if (!readable) return std::unexpected(readable.error());
    AVFrame* picture = const_cast<AVFrame*>(*readable);
    const bool wants_filter = options.deinterlace && !deinterlacer.is_unsupported(*picture) &&
                              (picture->interlaced_frame != 0 || deinterlacer.is_active());
    if (!wants_filter) return emit(*picture, false, out);
    if (auto pushed = deinterlacer.push(picture); !pushed) return emit(*picture, false, out);
    return pull_deinterlaced(out);
}

AvResult<void> VideoDecoder::State::pull_deinterlaced(std::vector<DecodedFrame>& out) {
    for (;;) {
        auto pulled = deinterlacer.pull(filtered.get());
        if (!pulled) return std::unexpected(pulled.error());
        if (!*pulled) return {};
        auto emitted = emit(*filtered, true, out);
        av_frame_unref(filtered.get());
        if (!emitted) return emitted;
    }
}

MediaTime VideoDecoder::State::repaired_timestamp(const AVFrame& frame, MediaTime duration) {
    MediaTime ts = to_media_time(frame.best_effort_timestamp, time_base.num, time_base.den);
    if (last_timestamp != kNoMediaTime && (ts == kNoMediaTime || ts <= last_timestamp)) {
        NUVRA_LOG_TRACE(kLogTarget, "video decoder: repaired a missing or repeated timestamp");
        ts = last_timestamp + (duration > MediaTime::zero() ? duration : MediaTime(1));
    }
    if (ts == kNoMediaTime) ts = MediaTime::zero();
    last_timestamp = ts;
    return ts;
}

AvResult<void> VideoDecoder::State::emit(const AVFrame& frame, bool was_interlaced, std::vector<DecodedFrame>& out) {
    DecodedFrame picture;
    if (auto ok = converter.convert(frame, options.pool, options.size_cap, picture); !ok) return ok;
    MediaTime duration = to_media_time(frame.pkt_duration, time_base.num, time_base.den);
    if (duration == kNoMediaTime || duration <= MediaTime::zero()) duration = nominal_duration;
    picture.duration = duration;
    picture.timestamp = repaired_timestamp(frame, duration);
    const StreamColourFacts facts = colour_facts_of(frame);
    if (!colour_facts || *colour_facts != facts) {
        colour = describe_source_colour(facts, picture.height);
        colour_facts = facts;
    }
    picture.colour = colour;
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0) {
        picture.sample_aspect_num = static_cast<std::uint32_t>(frame.sample_aspect_ratio.num);
        picture.sample_aspect_den = static_cast<std::uint32_t>(frame.sample_aspect_ratio.den);
    }
    picture.is_interlaced_source = was_interlaced;
    out.push_back(std::move(picture));
    return {};
}

}  // namespace nuvra::ffmpeg_util
