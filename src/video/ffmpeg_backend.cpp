// The FFmpeg decoder backend: a "nuvra-demux" thread reads packets, hands audio to the audio feed
// and video packets to a bounded queue; the owner's thread decodes them in next_frame.
#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "core/thread.h"
#include "core/url/url.h"
#include "ffmpeg_util/audio_feed.h"
#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/timestamps.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"
#include "media_title/matroska_edition/matroska_edition.h"
#include "video/decoder_backend.h"
#include "video/internal/ffmpeg_backend.h"
#include "video/internal/packet_queue.h"
#include "video/internal/precise_seek.h"

namespace nuvra::video {
namespace {

using namespace ffmpeg_util;
using internal::EndMarker;
using input::matroska_chapters::TimelinePart;
using internal::FlushMarker;
using internal::PacketItem;
using internal::PartMarker;
using internal::SeekRequest;

constexpr const char* kLogTarget = "nuvra::video";
constexpr std::size_t kPacketQueueCapacity = 96;
// Consecutive packets the decoder may reject before the stream is given up as unreadable.
constexpr int kMaxConsecutiveDecodeErrors = 64;

// Part times are in 100 ns units, like MediaTime.
MediaTime part_length(const TimelinePart& part) { return MediaTime(part.source_end - part.source_start); }

// The part of `parts` that plays at presentation time `position` (the last one past the end).
std::size_t part_at(const std::vector<TimelinePart>& parts, MediaTime position) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (position < MediaTime(parts[i].timeline_start) + part_length(parts[i])) return i;
    return parts.size() - 1;
}

// The demultiplexer's state; owned by the "nuvra-demux" thread once it runs.
struct Demuxer {
    MediaInput input;
    int video_stream = -1;
    internal::PacketQueue* queue = nullptr;
    std::shared_ptr<audio::bridge::AudioBridge> bridge;
    AudioFeed feed;
    TimestampTracker tracker;
    bool repairs_timestamps = false;
    std::vector<TimelinePart> parts;  // an ordered edition's stretches; empty: the file as stored
    std::size_t part = 0;             // the stretch being read

    void run(std::stop_token stop);
    bool read_one(AVPacket* packet, std::stop_token stop);
    // False when the packet falls outside the stretch being read (and is dropped); may move on to
    // the next stretch, or end the input after the last.
    bool route_through_parts(AVPacket* packet, const AVStream& stream, bool& is_ended, std::stop_token stop);
    void start_part(std::size_t index, MediaTime source_position, std::stop_token stop);
    void seek(const SeekRequest& request, std::stop_token stop);
    void finish_input(std::optional<Error> error, std::stop_token stop);
};

void Demuxer::start_part(std::size_t index, MediaTime source_position, std::stop_token stop) {
    part = index;
    (void)queue->push(PartMarker{index}, stop);
    if (auto sought = seek_input(input, source_position); !sought)
        NUVRA_LOG_WARN(kLogTarget, "demux: {}", sought.error().message);
}

bool Demuxer::route_through_parts(AVPacket* packet, const AVStream& stream, bool& is_ended, std::stop_token stop) {
    const TimelinePart& current = parts[part];
    const std::int64_t stamp = packet->stream_index == video_stream && packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (stamp == AV_NOPTS_VALUE) return true;
    const MediaTime time = to_media_time(stamp, stream.time_base.num, stream.time_base.den);
    if (packet->stream_index == video_stream) {
        if (time < MediaTime(current.source_end)) return true;
        if (part + 1 < parts.size()) start_part(part + 1, MediaTime(parts[part + 1].source_start), stop);
        else {
            finish_input(std::nullopt, stop);
            is_ended = true;
        }
        return false;
    }
    if (time < MediaTime(current.source_start) || time >= MediaTime(current.source_end)) return false;
    // Other streams move onto the edition's time line here; pictures are moved after decoding.
    const std::int64_t shift = from_media_time(MediaTime(current.timeline_start - current.source_start),
                                               stream.time_base.num, stream.time_base.den);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    return true;
}

void Demuxer::run(std::stop_token stop) {
    AvPacketPtr packet = make_packet();
    bool is_ended = false;
    if (!parts.empty()) start_part(0, MediaTime(parts[0].source_start), stop);
    while (!stop.stop_requested()) {
        if (auto request = queue->take_seek_request()) {
            seek(*request, stop);
            is_ended = false;
            continue;
        }
        if (is_ended) {
            queue->wait_for_request(stop);
            continue;
        }
        is_ended = !read_one(packet.get(), stop);
    }
}

// Reads and routes one packet; false when the input ended.
bool Demuxer::read_one(AVPacket* packet, std::stop_token stop) {
    auto read = read_packet(input, packet);
    if (!read) {
        if (read.error().is_interrupted()) return false;
        if (read.error().is_end_of_input() && !parts.empty() && part + 1 < parts.size()) {
            start_part(part + 1, MediaTime(parts[part + 1].source_start), stop);  // a stretch ran to the file's end
            return true;
        }
        std::optional<Error> error;
        if (!read.error().is_end_of_input()) {
            NUVRA_LOG_WARN(kLogTarget, "demux: {}; ending the stream", read.error().message);
            error = read.error().to_error();
        }
        finish_input(std::move(error), stop);
        return false;
    }
    AVFormatContext* context = input.format_context();
    const AVStream* stream = context->streams[packet->stream_index];
    if (!parts.empty()) {
        bool is_ended = false;
        if (!route_through_parts(packet, *stream, is_ended, stop)) {
            av_packet_unref(packet);
            return !is_ended;
        }
    }
    if (repairs_timestamps) {
        note_timestamp_discontinuity(tracker, *packet, packet->stream_index, stream->time_base.num,
                                     stream->time_base.den);
        apply_timestamp_offset(tracker, *packet, stream->time_base.num, stream->time_base.den);
    }
    if (packet->stream_index == video_stream) {
        AvPacketPtr copy = make_packet();
        av_packet_move_ref(copy.get(), packet);
        (void)queue->push(std::move(copy), stop);  // refused only when a seek or stop is waiting
    } else if (bridge && audio_feed_latch_stream(feed, *context, packet->stream_index)) {
        audio_feed_open(feed, *bridge, *stream, *packet, stop);
    }
    return true;
}

void Demuxer::seek(const SeekRequest& request, std::stop_token stop) {
    audio_feed_flush(feed, request.target);
    tracker.reset_after_seek(request.target);
    MediaTime target = request.target;
    if (!parts.empty()) {
        part = part_at(parts, request.target);
        const TimelinePart& current = parts[part];
        target = std::clamp(request.target - MediaTime(current.timeline_start) + MediaTime(current.source_start),
                            MediaTime(current.source_start), MediaTime(current.source_end));
    }
    auto sought = seek_input(input, target);
    if (bridge) bridge->close_seek_window();
    (void)queue->push(FlushMarker{request}, stop);
    if (!parts.empty()) (void)queue->push(PartMarker{part}, stop);
    if (!sought) {
        NUVRA_LOG_WARN(kLogTarget, "demux: {}", sought.error().message);
        finish_input(sought.error().to_error(), stop);
    }
}

void Demuxer::finish_input(std::optional<Error> error, std::stop_token stop) {
    if (bridge) {
        audio_feed_send_packet(feed, *bridge, stop);
    }
    (void)queue->push(EndMarker{std::move(error)}, stop);
}

bool is_still_image_format(std::string_view name) {
    return name == "image2" || name == "image2pipe" || (name.size() > 5 && name.ends_with("_pipe"));
}

class FfmpegBackend final : public DecoderBackend {
public:
    FfmpegBackend(std::unique_ptr<Demuxer> demuxer, VideoDecoder decoder, StreamFacts facts)
        : demuxer_(std::move(demuxer)), decoder_(std::move(decoder)), facts_(std::move(facts)), parts_(demuxer_->parts) {
        demuxer_->queue = &queue_;
    }
    ~FfmpegBackend() override { close(); }

    Result<void> start() {
        auto thread = NamedThread::start("nuvra-demux",
                                         [demuxer = demuxer_.get()](std::stop_token stop) { demuxer->run(stop); });
        if (!thread) return fail(ErrorKind::Other, "demux thread could not start: " + thread.error().text());
        demux_thread_ = std::move(*thread);
        return {};
    }

    DecoderBackendKind kind() const override { return DecoderBackendKind::Ffmpeg; }
    const StreamFacts& facts() const override { return facts_; }
    Result<NextFrame> next_frame(std::chrono::milliseconds wait) override;
    Result<void> seek(MediaTime position, SeekMode mode, std::uint64_t audio_generation) override;
    void close() override;
    bool take_seek_unreachable() override { return std::exchange(seek_unreachable_, false); }

private:
    Result<bool> take_item(PacketItem item);
    void take_decoded(std::vector<DecodedFrame>& decoded);
    // Moves a picture of the stretch being played onto the edition's time line; false for
    // pictures outside the stretch (decoded only because later ones depend on them).
    bool place_on_timeline(DecodedFrame& frame) const;

    std::unique_ptr<Demuxer> demuxer_;
    internal::PacketQueue queue_{kPacketQueueCapacity};
    VideoDecoder decoder_;
    StreamFacts facts_;
    const std::vector<TimelinePart> parts_;  // copy of the demultiplexer's, for this thread
    std::size_t current_part_ = 0;
    NamedThread demux_thread_;
    // Fields below belong to the thread that drives the backend.
    std::deque<DecodedFrame> ready_;
    internal::PreciseSeekFilter seek_filter_;
    std::uint64_t seek_serial_ = 0;
    bool is_awaiting_flush_ = false;
    bool is_ended_ = false;
    std::optional<Error> end_error_;  // the read error that ended the input, handed out after the last picture
    bool seek_unreachable_ = false;
    int consecutive_errors_ = 0;
    std::uint64_t pictures_made_ = 0;
    bool is_closed_ = false;
};

Result<NextFrame> FfmpegBackend::next_frame(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (ready_.empty() && !is_ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto item = queue_.pop(std::max(left, std::chrono::milliseconds(0)));
        if (!item) return NextFrame{NoFrameYet{}};
        auto taken = take_item(std::move(*item));
        if (!taken) return std::unexpected(taken.error());
    }
    if (!ready_.empty()) {
        DecodedFrame frame = std::move(ready_.front());
        ready_.pop_front();
        return NextFrame{std::move(frame)};
    }
    if (end_error_) return std::unexpected(*std::exchange(end_error_, std::nullopt));
    return NextFrame{EndOfStream{}};
}

bool FfmpegBackend::place_on_timeline(DecodedFrame& frame) const {
    if (parts_.empty()) return true;
    const TimelinePart& part = parts_[current_part_];
    constexpr MediaTime kTolerance{5'000};  // rounding of time-base conversions
    if (frame.timestamp + kTolerance < MediaTime(part.source_start) || frame.timestamp >= MediaTime(part.source_end))
        return false;
    frame.timestamp = std::max(frame.timestamp, MediaTime(part.source_start)) - MediaTime(part.source_start) +
                      MediaTime(part.timeline_start);
    return true;
}

void FfmpegBackend::take_decoded(std::vector<DecodedFrame>& decoded) {
    pictures_made_ += decoded.size();
    for (auto& frame : decoded)
        if (place_on_timeline(frame)) seek_filter_.offer(std::move(frame), ready_);
    decoded.clear();
}

// Handles one item from the demultiplexer. Errors end the stream.
Result<bool> FfmpegBackend::take_item(PacketItem item) {
    std::vector<DecodedFrame> decoded;
    if (auto* flush = std::get_if<FlushMarker>(&item)) {
        if (flush->request.serial != seek_serial_) return false;
        is_awaiting_flush_ = false;
        return true;
    }
    if (is_awaiting_flush_) return false;  // belongs to the position before the seek
    if (const auto* next_part = std::get_if<PartMarker>(&item)) {
        // Pictures still in the decoder belong to the stretch that ends here.
        (void)decoder_.decode(nullptr, decoded);
        take_decoded(decoded);
        decoder_.flush();
        current_part_ = next_part->index < parts_.size() ? next_part->index : current_part_;
        return true;
    }
    if (auto* end = std::get_if<EndMarker>(&item)) {
        (void)decoder_.decode(nullptr, decoded);
        take_decoded(decoded);
        seek_unreachable_ = seek_filter_.finish(ready_);
        is_ended_ = true;
        if (end->error && pictures_made_ == 0) return std::unexpected(*end->error);
        end_error_ = std::move(end->error);  // the pictures decoded before it are shown first
        return true;
    }
    auto& packet = std::get<AvPacketPtr>(item);
    auto result = decoder_.decode(packet.get(), decoded);
    take_decoded(decoded);
    if (result) {
        consecutive_errors_ = 0;
        return true;
    }
    NUVRA_LOG_DEBUG(kLogTarget, "video worker: {}", result.error().message);
    if (++consecutive_errors_ >= kMaxConsecutiveDecodeErrors) {
        is_ended_ = true;
        return std::unexpected(result.error().to_error());
    }
    return true;
}

Result<void> FfmpegBackend::seek(MediaTime position, SeekMode mode, std::uint64_t audio_generation) {
    if (is_closed_) return fail(ErrorKind::InvalidInput, "the decoder is closed");
    ready_.clear();
    decoder_.flush();
    is_ended_ = false;
    end_error_.reset();
    seek_unreachable_ = false;
    consecutive_errors_ = 0;
    is_awaiting_flush_ = true;
    if (mode == SeekMode::Precise) seek_filter_.start(position);
    else seek_filter_.cancel();
    queue_.request_seek(SeekRequest{++seek_serial_, position, mode, audio_generation});
    return {};
}

void FfmpegBackend::close() {
    if (is_closed_) return;
    is_closed_ = true;
    demuxer_->input.request_stop();  // a blocked network read returns
    demux_thread_.request_stop();  // wakes the demultiplexer where it waits for room or a request
    demux_thread_.join();
    ready_.clear();
}

std::optional<VideoOpenError> check_video_container(const AVFormatContext& context, int video_stream) {
    const std::string format = context.iformat != nullptr ? context.iformat->name : "";
    if (is_still_image_format(format)) {
        return VideoOpenError::still_image(format);
    }
    if (video_stream < 0) {
        return VideoOpenError::no_video_stream();
    }
    return std::nullopt;
}

std::optional<detection::ContainerStereo> stereo_of(const AVStereo3D& stereo) {
    using Kind = detection::ContainerStereo::Kind;
    switch (stereo.type) {
        case AV_STEREO3D_2D: return detection::ContainerStereo{Kind::Mono};
        case AV_STEREO3D_SIDEBYSIDE: return detection::ContainerStereo{Kind::Sbs};
        case AV_STEREO3D_TOPBOTTOM: return detection::ContainerStereo{Kind::Tb};
        case AV_STEREO3D_FRAMESEQUENCE: return detection::ContainerStereo{Kind::FrameSequential};
        case AV_STEREO3D_CHECKERBOARD: return detection::ContainerStereo{Kind::Checkerboard};
        case AV_STEREO3D_SIDEBYSIDE_QUINCUNX: return detection::ContainerStereo{Kind::Quincunx};
        case AV_STEREO3D_LINES: return detection::ContainerStereo{Kind::RowInterleaved};
        case AV_STEREO3D_COLUMNS: return detection::ContainerStereo{Kind::ColumnInterleaved};
    }
    return std::nullopt;
}

detection::ContainerSpherical spherical_of(const AVSphericalMapping& mapping) {
    using Kind = detection::ContainerSpherical::Kind;
    switch (mapping.projection) {
        case AV_SPHERICAL_EQUIRECTANGULAR: return {Kind::Equirectangular};
        case AV_SPHERICAL_EQUIRECTANGULAR_TILE: return {Kind::EquirectangularTile};
        case AV_SPHERICAL_CUBEMAP: return {Kind::Cubemap, mapping.padding};
    }
    return {Kind::Unsupported};
}

// The stream's stereo (Matroska StereoMode, MP4 st3d) and spherical side data.
std::optional<detection::ContainerHint> container_hint_of(const AVStream& stream) {
    detection::ContainerHint hint;
    bool is_stated = false;
    std::size_t size = 0;
    const auto* stereo = reinterpret_cast<const AVStereo3D*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_STEREO3D, &size));
    if (stereo && size >= sizeof(AVStereo3D)) {
        hint.stereo = stereo_of(*stereo);
        hint.swap_eyes = (stereo->flags & AV_STEREO3D_FLAG_INVERT) != 0;
        is_stated = true;
    }
    const auto* spherical = reinterpret_cast<const AVSphericalMapping*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_SPHERICAL, &size));
    if (spherical && size >= sizeof(AVSphericalMapping)) {
        hint.spherical = spherical_of(*spherical);
        hint.horizontal_crop = spherical->bound_left != 0 || spherical->bound_right != 0;
        is_stated = true;
    }
    if (!is_stated) return std::nullopt;
    return hint;
}

StreamFacts facts_of(const AVFormatContext& context, const AVStream& stream, const VideoDecoder& decoder) {
    StreamFacts facts;
    facts.width = static_cast<std::uint32_t>(stream.codecpar->width);
    facts.height = static_cast<std::uint32_t>(stream.codecpar->height);
    if (stream.sample_aspect_ratio.num > 0 && stream.sample_aspect_ratio.den > 0) {
        facts.sample_aspect_num = static_cast<std::uint32_t>(stream.sample_aspect_ratio.num);
        facts.sample_aspect_den = static_cast<std::uint32_t>(stream.sample_aspect_ratio.den);
    }
    facts.duration = stream.duration != AV_NOPTS_VALUE
        ? to_media_time(stream.duration, stream.time_base.num, stream.time_base.den)
        : (context.duration > 0 ? to_media_time(context.duration, 1, AV_TIME_BASE) : MediaTime::zero());
    facts.frame_duration = decoder.nominal_frame_duration();
    const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                          : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        facts.frame_rate_num = static_cast<std::uint32_t>(rate.num);
        facts.frame_rate_den = static_cast<std::uint32_t>(rate.den);
    }
    facts.container_hint = container_hint_of(stream);
    facts.codec_name = decoder.codec_name();
    facts.container_format = context.iformat->name;
    facts.chapters = ffmpeg_util::input_chapters(context).value_or(std::vector<ffmpeg_util::ChapterEntry>{});
    facts.is_hardware_decoding = decoder.is_hardware();
    facts.has_audio = av_find_best_stream(const_cast<AVFormatContext*>(&context), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return facts;
}

// A locator of a network stream scheme (its input gets the network options).
bool is_network_locator(std::string_view locator) {
    const auto scheme = url::split_scheme(locator);
    return scheme && locator.substr(scheme->size()).starts_with("://") && url::is_stream_url_scheme(*scheme);
}

// An FFmpeg failure with the label of its step; one without a label prints its text alone.
VideoOpenError from_av_error(const AvError& error) {
    if (error.context.empty()) return VideoOpenError::ffmpeg("", error.code, error.message);
    return VideoOpenError::ffmpeg(error.context, error.code, av_error_text(error.code));
}


}  // namespace

std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_ffmpeg_backend(
    MediaInput input, const DecodeOptions& options, std::shared_ptr<audio::bridge::AudioBridge> bridge,
    bool is_bluray, std::vector<TimelinePart> parts) {
    AVFormatContext* context = input.format_context();
    const int video_stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (auto refused = check_video_container(*context, video_stream)) return std::unexpected(*refused);
    const AVStream& stream = *context->streams[video_stream];
    auto decoder = VideoDecoder::open(stream, VideoDecoderOptions{.hw = options.hw,
                                                                  .thread_count = options.thread_count,
                                                                  .deinterlace = options.deinterlace,
                                                                  .size_cap = options.size_cap,
                                                                  .pool = options.pool});
    if (!decoder) return std::unexpected(from_av_error(decoder.error()));
    StreamFacts facts = facts_of(*context, stream, *decoder);
    if (!parts.empty()) {
        facts.duration = MediaTime(parts.back().timeline_start) + part_length(parts.back());
        facts.chapters.clear();  // the container's chapter times are not on an edition's time line
    }
    auto demuxer = std::make_unique<Demuxer>(
        Demuxer{.input = input, .video_stream = video_stream, .bridge = bridge, .parts = std::move(parts)});
    demuxer->tracker = stream_time_bases(*context, video_stream, is_bluray);
    demuxer->repairs_timestamps = (context->iformat->flags & AVFMT_TS_DISCONT) != 0;
    if (!bridge) facts.has_audio = false;
    auto backend = std::make_unique<FfmpegBackend>(std::move(demuxer), std::move(*decoder), std::move(facts));
    if (auto started = backend->start(); !started) {
        return std::unexpected(VideoOpenError::spawn(started.error().message));
    }
    NUVRA_LOG_INFO(kLogTarget, "video worker: opened {} {}x{} with the {} backend", backend->facts().codec_name,
                   backend->facts().width, backend->facts().height, backend_name(DecoderBackendKind::Ffmpeg));
    return std::unique_ptr<DecoderBackend>(std::move(backend));
}

namespace {

// The bytes of a file that FFmpeg cannot open by name: an archive member, a motion photo's video.
class MediaReaderByteSource final : public ffmpeg_util::CustomByteSource {
public:
    explicit MediaReaderByteSource(input::archive::MediaReaderPtr reader) : reader_(std::move(reader)) {}
    int read(std::uint8_t* buffer, int size) override {
        if (size <= 0) return AVERROR_EOF;
        auto got = reader_->read(std::span(buffer, static_cast<std::size_t>(size)));
        if (!got) {
            NUVRA_LOG_DEBUG(kLogTarget, "video: reading the contained file failed: {}", got.error().text());
            return AVERROR(EIO);
        }
        return *got == 0 ? AVERROR_EOF : static_cast<int>(*got);
    }
    std::int64_t seek_to(std::int64_t offset) override {
        if (offset < 0) return -1;
        auto at = reader_->seek(input::archive::SeekOrigin::Start, offset);
        return at ? static_cast<std::int64_t>(*at) : -1;
    }
    std::int64_t size() override {
        auto length = reader_->stream_len();
        return length ? static_cast<std::int64_t>(*length) : -1;
    }

private:
    input::archive::MediaReaderPtr reader_;
};

// A local locator that names no file of its own (a member of an archive, the video inside a
// motion photo) is read through the file-access layer; every other one FFmpeg opens by name.
AvResult<ffmpeg_util::MediaInput> open_locator(const std::string& locator, const InputOptions& options) {
    if (options.mode != OpenMode::Plain || !input::archive::is_virtual_media_path(locator) ||
        input::archive::is_dvd_virtual_name(locator))
        return open_input(locator, options);
    auto reader = input::archive::open_media_reader(locator);
    if (!reader) return std::unexpected(ffmpeg_util::AvError{.code = AVERROR(EIO), .message = reader.error().text()});
    return ffmpeg_util::open_custom_input(std::make_unique<MediaReaderByteSource>(std::move(*reader)), locator, options);
}

}  // namespace

std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_file_backend(
    const OpenRequest& request, const DecodeOptions& options, std::shared_ptr<audio::bridge::AudioBridge> bridge) {
    InputOptions input_options{
        .mode = is_network_locator(request.locator) ? OpenMode::NetworkStream : OpenMode::Plain,
        .request_headers = request.request_headers,
        .forced_format = request.forced_format,
    };
    auto input = open_locator(request.locator, input_options);
    if (!input) {
        return std::unexpected(from_av_error(input.error()));
    }
    std::vector<TimelinePart> parts;
    if (input_options.mode == OpenMode::Plain) {
        namespace mkv = media_title::matroska_edition;
        const auto playback = mkv::play_ordered_edition(request.locator, mkv::demuxer_facts(*input->format_context()),
                                                        request.title_selection);
        if (playback && playback->timeline) parts = playback->timeline->parts;
    }
    return open_ffmpeg_backend(std::move(*input), options, std::move(bridge), false, std::move(parts));
}

}  // namespace nuvra::video
