#include "input/image/animated/animated.h"

#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "ffmpeg_util/av_owners.h"
#include "ffmpeg_util/media_input.h"
#include "input/archive/path_forms.h"
#include "input/image/still/keep_original.h"
#include "input/pad/pad.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace nuvra::input::image {
namespace {

constexpr std::uint64_t kFrameBudget = 2'147'483'648ull;
constexpr std::int64_t kTicksPerMs = 10'000;

std::uint32_t even(std::uint32_t side) { return side + (side & 1); }

// GIF and APNG frames through FFmpeg's demuxer and decoder, converted to RGBA.
class FfmpegFrames final : public AnimationFrameSource {
public:
    static std::expected<std::unique_ptr<FfmpegFrames>, std::string> open(const std::filesystem::path& path) {
        ffmpeg_util::init_ffmpeg();
        ffmpeg_util::InputOptions options;
        auto input = ffmpeg_util::open_input(path.string(), options);
        if (!input) return std::unexpected("open " + path.string() + ": " + input.error().message);
        auto frames = std::unique_ptr<FfmpegFrames>(new FfmpegFrames(std::move(*input)));
        AVFormatContext* format = frames->input_.format_context();
        frames->stream_ = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (frames->stream_ < 0) return std::unexpected(std::string("no picture stream"));
        const AVStream* stream = format->streams[frames->stream_];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return std::unexpected(std::string("no decoder for the picture stream"));
        frames->codec_.reset(avcodec_alloc_context3(codec));
        if (!frames->codec_ || avcodec_parameters_to_context(frames->codec_.get(), stream->codecpar) < 0 ||
            avcodec_open2(frames->codec_.get(), codec, nullptr) < 0)
            return std::unexpected(std::string("the picture decoder did not open"));
        frames->time_base_ = stream->time_base;
        return frames;
    }

    std::expected<std::optional<RawAnimationFrame>, std::string> next() override {
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) return convert();
            if (received == AVERROR_EOF) return std::nullopt;
            if (received != AVERROR(EAGAIN)) return std::unexpected(ffmpeg_util::av_error_text(received));
            if (flushed_) return std::nullopt;
            auto read = ffmpeg_util::read_packet(input_, packet_.get());
            if (!read) {
                flushed_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            if (packet_->stream_index != stream_) continue;
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                return std::unexpected(ffmpeg_util::av_error_text(sent));
        }
    }

private:
    explicit FfmpegFrames(ffmpeg_util::MediaInput input)
        : input_(std::move(input)), frame_(ffmpeg_util::make_frame()), packet_(ffmpeg_util::make_packet()) {}

    std::expected<std::optional<RawAnimationFrame>, std::string> convert() {
        const AVFrame* f = frame_.get();
        if (f->width <= 0 || f->height <= 0) return RawAnimationFrame{{}, 0, 0, 100, 1};
        scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height, AVPixelFormat(f->format), f->width,
                                           f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) return std::unexpected(std::string("the frame cannot be converted to RGBA"));
        // The scaler writes whole SIMD blocks: it gets a padded frame of its own, whose rows are
        // then packed.
        auto converted = ffmpeg_util::make_frame();
        converted->format = AV_PIX_FMT_RGBA;
        converted->width = f->width;
        converted->height = f->height;
        if (av_frame_get_buffer(converted.get(), 64) < 0 ||
            sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, converted->data, converted->linesize) != f->height)
            return std::unexpected(std::string("the frame cannot be converted to RGBA"));
        RawAnimationFrame out;
        out.width = std::uint32_t(f->width);
        out.height = std::uint32_t(f->height);
        const std::size_t row = std::size_t(out.width) * 4;
        if (converted->linesize[0] < 0 || std::size_t(converted->linesize[0]) < row)
            return std::unexpected("stride " + std::to_string(converted->linesize[0]) + " smaller than row payload " + std::to_string(row));
        out.rgba.resize(row * out.height);
        for (std::uint32_t y = 0; y < out.height; ++y)
            std::memcpy(out.rgba.data() + y * row, converted->data[0] + std::size_t(y) * std::size_t(converted->linesize[0]), row);
        const std::int64_t duration = f->pkt_duration > 0 ? f->pkt_duration : 0;
        out.delay_numerator = std::uint64_t(duration) * std::uint64_t(time_base_.num) * 1000;
        out.delay_denominator = std::uint64_t(std::max(time_base_.den, 0));
        av_frame_unref(frame_.get());
        return out;
    }

    ffmpeg_util::MediaInput input_;
    ffmpeg_util::CodecContextPtr codec_;
    ffmpeg_util::AvFramePtr frame_;
    ffmpeg_util::AvPacketPtr packet_;
    ffmpeg_util::SwsContextPtr scaler_;
    AVRational time_base_{1, 1000};
    int stream_ = -1;
    bool flushed_ = false;
};

struct AnimDecoderDelete { void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); } };

// Animated WebP frames through libwebp, composed onto the canvas by its animation decoder.
class WebpFrames final : public AnimationFrameSource {
public:
    static std::expected<std::unique_ptr<WebpFrames>, std::string> open(std::vector<std::uint8_t> bytes) {
        auto frames = std::unique_ptr<WebpFrames>(new WebpFrames(std::move(bytes)));
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(std::string("libwebp version mismatch"));
        options.color_mode = MODE_RGBA;
        const WebPData data{frames->bytes_.data(), frames->bytes_.size()};
        frames->decoder_.reset(WebPAnimDecoderNew(&data, &options));
        if (!frames->decoder_) return std::unexpected(std::string("not a readable animated WebP"));
        if (!WebPAnimDecoderGetInfo(frames->decoder_.get(), &frames->info_))
            return std::unexpected(std::string("not a readable animated WebP"));
        return frames;
    }

    std::expected<std::optional<RawAnimationFrame>, std::string> next() override {
        if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return std::nullopt;
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder_.get(), &pixels, &timestamp))
            return std::unexpected(std::string("a frame could not be decoded"));
        RawAnimationFrame out;
        out.width = info_.canvas_width;
        out.height = info_.canvas_height;
        out.rgba.assign(pixels, pixels + std::size_t(out.width) * out.height * 4);
        out.delay_numerator = std::uint64_t(std::max(timestamp - previous_end_, 0));
        previous_end_ = timestamp;
        return out;
    }

private:
    explicit WebpFrames(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder_;
    WebPAnimInfo info_{};
    int previous_end_ = 0;
};

// A PNG is animated when an acTL chunk comes before the first IDAT.
bool png_has_animation_control(std::span<const std::uint8_t> head) {
    std::size_t at = 8;
    while (at + 8 <= head.size()) {
        const std::uint32_t length = std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
                                     std::uint32_t(head[at + 2]) << 8 | head[at + 3];
        const std::string_view type(reinterpret_cast<const char*>(head.data() + at + 4), 4);
        if (type == "acTL") return true;
        if (type == "IDAT") return false;
        if (length > head.size()) return false;
        at += 12 + std::size_t(length);
    }
    return false;
}

}  // namespace

std::expected<AnimatedPicture, std::string> collect_animation_frames(AnimationFrameSource& source, std::string_view name) {
    AnimatedPicture animation;
    animation.colour = default_still_colour();
    std::uint64_t used = 0;
    std::int64_t running = 0;
    const std::string label(name);
    for (std::size_t index = 0;; ++index) {
        auto next = source.next();
        if (!next) return std::unexpected(label + ": " + next.error());
        if (!*next) break;
        RawAnimationFrame& frame = **next;
        std::uint64_t delay_ms = frame.delay_denominator == 0 ? 0 : frame.delay_numerator / frame.delay_denominator;
        if (frame.delay_denominator == 0 || delay_ms <= 10) delay_ms = 100;
        if (frame.width == 0 || frame.height == 0)
            return std::unexpected(label + ": zero dims " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
        const std::uint32_t width = even(frame.width), height = even(frame.height);
        if (index == 0) {
            animation.width = width;
            animation.height = height;
        } else if (width != animation.width || height != animation.height) {
            return std::unexpected(label + " frame " + std::to_string(index) + " dim mismatch: got " + std::to_string(width) +
                                   "x" + std::to_string(height) + ", expected " + std::to_string(animation.width) + "x" +
                                   std::to_string(animation.height));
        }
        used += std::uint64_t(width) * height * 4;
        if (used > kFrameBudget) return std::unexpected(label + ": animation too large, decoded frames exceed 2048 MB budget");
        std::vector<std::uint8_t> pixels = std::move(frame.rgba);
        if (width != frame.width || height != frame.height)
            pixels = pad::pad_to_size(pixels, frame.width, frame.height, width, height);
        if (index == 0)
            for (std::size_t at = 3; at < pixels.size() && !animation.has_alpha; at += 4) animation.has_alpha = pixels[at] != 255;
        animation.frames.push_back({std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels)), running});
        const std::uint64_t ticks = delay_ms * kTicksPerMs;
        running = ticks > std::uint64_t(INT64_MAX - running) ? INT64_MAX : running + std::int64_t(ticks);
    }
    if (animation.frames.empty()) return std::unexpected(label + ": zero frames");
    animation.loop_duration = running < 2 ? 1 : running;
    return animation;
}

std::optional<std::string_view> animated_kind(std::span<const std::uint8_t> head) {
    if (head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0))
        return "gif";
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (head.size() >= 8 && std::memcmp(head.data(), kPng, 8) == 0) {
        if (png_has_animation_control(head)) return "apng";
        return std::nullopt;
    }
    if (head.size() >= 21 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBPVP8X", 8) == 0 &&
        (head[20] & 0x02) != 0)
        return "webp";
    return std::nullopt;
}

std::expected<AnimatedPicture, std::string> open_animated_picture(const std::filesystem::path& path) {
    auto bytes = archive::read_file_bytes(path);
    if (!bytes) return std::unexpected("open " + path.string() + ": " + bytes.error().message);
    const auto kind = animated_kind(*bytes);
    if (kind == "webp") {
        auto frames = WebpFrames::open(std::move(*bytes));
        if (!frames) return std::unexpected("webp decoder: " + frames.error());
        return collect_animation_frames(**frames, "webp");
    }
    const std::string name(kind.value_or("gif"));
    auto frames = FfmpegFrames::open(path);
    if (!frames) return std::unexpected(name + " decoder: " + frames.error());
    return collect_animation_frames(**frames, name);
}

ImageResult<DecodedStill> open_ffmpeg_picture(const std::filesystem::path& path, std::uint32_t fit_limit) {
    auto failure = [](const std::string& reason) {
        ImageDecodeError error;
        error.message = "ffmpeg image: " + reason;
        return std::unexpected(error);
    };
    auto frames = FfmpegFrames::open(path);
    if (!frames) return failure(frames.error());
    auto first = (*frames)->next();
    if (!first) return failure(first.error());
    if (!*first || (*first)->width == 0 || (*first)->height == 0) return failure("zero frames");
    Picture picture = make_picture(SourceLayout::Rgba8, (*first)->width, (*first)->height);
    std::copy((*first)->rgba.begin(), (*first)->rgba.end(), picture.as<std::uint8_t>().begin());
    return fit_and_keep_original(std::move(picture), 0, fit_limit, default_still_colour());
}

ImageResult<DecodedStill> first_frame_still(AnimatedPicture animation, std::uint32_t fit_limit) {
    const auto& first = animation.frames.front();
    Picture picture = make_picture(SourceLayout::Rgba8, animation.width, animation.height);
    if (first.rgba8->size() != picture.as<std::uint8_t>().size())
        return std::unexpected(ImageDecodeError::buffer_mismatch(first.rgba8->size(), animation.width, animation.height,
                                                                 picture.as<std::uint8_t>().size()));
    std::copy(first.rgba8->begin(), first.rgba8->end(), picture.as<std::uint8_t>().begin());
    return fit_and_keep_original(std::move(picture), 0, fit_limit, animation.colour);
}

std::size_t animation_frame_at(const AnimatedPicture& animation, std::int64_t t) {
    if (animation.frames.size() < 2) return 0;
    const std::int64_t position = std::max<std::int64_t>(t, 0) % std::max<std::int64_t>(animation.loop_duration, 1);
    auto after = std::upper_bound(animation.frames.begin(), animation.frames.end(), position,
                                  [](std::int64_t value, const AnimatedFrame& frame) { return value < frame.start; });
    return after == animation.frames.begin() ? 0 : std::size_t(after - animation.frames.begin() - 1);
}

}  // namespace nuvra::input::image
