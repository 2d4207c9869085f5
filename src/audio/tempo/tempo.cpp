#include "audio/tempo/tempo.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "logging/logging.h"

namespace nuvra::audio::tempo {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::player";
constexpr std::int64_t kRetainTicks = 120'000'000;

// The shortest decimal form that reads back as the same double, without a trailing ".0".
std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::int64_t block_end(const RetainedBlock& block, std::uint16_t channels) {
    const auto frames = static_cast<std::int64_t>(block.samples.size() / channels);
    return block.pts + frames * kTicksPerSecond / kOutputRateHz;
}

TempoError ffmpeg_error(const char* context, int code) { return TempoError{TempoErrorKind::Ffmpeg, context, code}; }

}  // namespace

std::string TempoError::text() const {
    switch (kind) {
        case TempoErrorKind::Ffmpeg: return context + " failed: " + ffmpeg_util::av_error_text(code);
        case TempoErrorKind::MissingFilter: return "the audio filter library has no " + context + " filter";
        case TempoErrorKind::FrameTooShort: return "tempo filter frame too short: " + std::to_string(code);
        case TempoErrorKind::LostEnd: return "the tempo filter lost its " + context + " end";
    }
    return context;
}

std::string atempo_chain(std::uint32_t speed) {
    const double x = speed / 1000.0;
    const std::string part = x < 0.5 ? "atempo=0.5,atempo=" + shortest(2 * x) : "atempo=" + shortest(x);
    return part + ",aformat=sample_fmts=flt";
}

TempoFilter::TempoFilter(OutputLayout layout) : layout_(layout) {}
TempoFilter::TempoFilter(TempoFilter&&) noexcept = default;
TempoFilter& TempoFilter::operator=(TempoFilter&&) noexcept = default;
TempoFilter::~TempoFilter() = default;

std::optional<TempoError> TempoFilter::build() {
    graph_.reset();
    if (speed_ == 1000) return std::nullopt;
    for (const char* name : {"abuffer", "abuffersink", "atempo"}) {
        if (avfilter_get_by_name(name) == nullptr) return TempoError{TempoErrorKind::MissingFilter, name, 0};
    }
    ffmpeg_util::FilterGraphPtr graph(avfilter_graph_alloc());
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    char args[160];
    std::snprintf(args, sizeof args, "time_base=1/%u:sample_rate=%u:sample_fmt=flt:channel_layout=0x%llx", kOutputRateHz,
                  kOutputRateHz, static_cast<unsigned long long>(layout_mask(layout_)));
    int rc = avfilter_graph_create_filter(&in, avfilter_get_by_name("abuffer"), "in", args, nullptr, graph.get());
    if (rc < 0) return ffmpeg_error("tempo filter source", rc);
    rc = avfilter_graph_create_filter(&out, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph.get());
    if (rc < 0) return ffmpeg_error("tempo filter sink", rc);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = in;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    rc = avfilter_graph_parse_ptr(graph.get(), atempo_chain(speed_).c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) return ffmpeg_error("tempo filter chain", rc);
    rc = avfilter_graph_config(graph.get(), nullptr);
    if (rc < 0) return ffmpeg_error("tempo filter configuration", rc);
    graph_ = std::move(graph);
    frames_fed_ = 0;
    return std::nullopt;
}

std::optional<TempoError> TempoFilter::pull() {
    AVFilterContext* out = avfilter_graph_get_filter(graph_.get(), "out");
    if (out == nullptr) return TempoError{TempoErrorKind::LostEnd, "out", 0};
    const std::uint16_t c = channels();
    ffmpeg_util::AvFramePtr frame = ffmpeg_util::make_frame();
    for (;;) {
        const int rc = av_buffersink_get_frame(out, frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
        if (rc < 0) return ffmpeg_error("tempo filter output", rc);
        const int n = frame->nb_samples;
        if (n > 0) {
            const std::size_t count = static_cast<std::size_t>(n) * c;
            if (frame->linesize[0] < static_cast<int>(count * 4)) {
                const int size = frame->linesize[0];
                av_frame_unref(frame.get());
                return TempoError{TempoErrorKind::FrameTooShort, {}, size};
            }
            const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            output_.insert(output_.end(), samples, samples + count);
        }
        av_frame_unref(frame.get());
    }
}

std::optional<TempoError> TempoFilter::push(std::span<const float> samples) {
    const std::uint16_t c = channels();
    if (!graph_ || samples.size() < c) return std::nullopt;
    const std::size_t frames = samples.size() / c;
    ffmpeg_util::AvFramePtr frame = ffmpeg_util::make_frame();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->nb_samples = static_cast<int>(frames);
    av_channel_layout_from_mask(&frame->ch_layout, layout_mask(layout_));
    frame->sample_rate = kOutputRateHz;
    frame->pts = static_cast<std::int64_t>(frames_fed_);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return ffmpeg_error("tempo filter input", AVERROR(ENOMEM));
    frames_fed_ += frames;
    if (frame->linesize[0] < static_cast<int>(frames * c * 4))
        return TempoError{TempoErrorKind::FrameTooShort, {}, frame->linesize[0]};
    std::copy_n(samples.data(), frames * c, reinterpret_cast<float*>(frame->data[0]));
    AVFilterContext* in = avfilter_graph_get_filter(graph_.get(), "in");
    if (in == nullptr) return TempoError{TempoErrorKind::LostEnd, "in", 0};
    if (const int rc = av_buffersrc_write_frame(in, frame.get()); rc < 0) return ffmpeg_error("tempo filter input", rc);
    return pull();
}

std::optional<TempoError> TempoFilter::finish_input() {
    AVFilterContext* in = avfilter_graph_get_filter(graph_.get(), "in");
    if (in == nullptr) return TempoError{TempoErrorKind::LostEnd, "in", 0};
    if (const int rc = av_buffersrc_write_frame(in, nullptr); rc < 0) return ffmpeg_error("tempo filter end of input", rc);
    if (auto error = pull()) return error;
    return build();
}

void TempoFilter::fall_back() {
    speed_ = 1000;
    graph_.reset();
}

void TempoFilter::drop_heard(std::int64_t position) {
    while (!retained_.empty() && block_end(retained_.front(), channels()) <= position) retained_.pop_front();
}

std::expected<std::span<const float>, TempoError> TempoFilter::feed_block(std::int64_t pts, std::span<const float> samples) {
    retained_.push_back({std::vector<float>(samples.begin(), samples.end()), pts});
    while (retained_.size() > 1 && block_end(retained_.back(), channels()) - retained_.front().pts > kRetainTicks)
        retained_.pop_front();
    if (!graph_) return samples;
    output_.clear();
    if (auto error = push(samples)) {
        fall_back();
        return std::unexpected(*error);
    }
    return std::span<const float>(output_);
}

std::expected<std::span<const float>, TempoError> TempoFilter::drain() {
    output_.clear();
    if (!graph_) return std::span<const float>(output_);
    if (auto error = finish_input()) {
        fall_back();
        return std::unexpected(*error);
    }
    return std::span<const float>(output_);
}

std::optional<TempoError> TempoFilter::refilter_from(std::int64_t position, bool is_ended) {
    output_.clear();
    const std::uint16_t c = channels();
    bool is_first = true;
    for (const RetainedBlock& block : retained_) {
        std::span<const float> piece(block.samples);
        if (is_first) {
            const std::int64_t skip_ticks = std::max<std::int64_t>(0, position - block.pts);
            const auto skip = static_cast<std::size_t>(
                std::min<__int128>(static_cast<__int128>(skip_ticks) * kOutputRateHz / kTicksPerSecond, piece.size() / c));
            piece = piece.subspan(skip * c);
            is_first = false;
        }
        if (graph_) {
            if (auto error = push(piece)) return error;
        } else {
            output_.insert(output_.end(), piece.begin(), piece.end());
        }
    }
    if (is_ended && graph_) return finish_input();
    return std::nullopt;
}

void TempoFilter::reset(output::AudioShared& shared) {
    retained_.clear();
    if (auto error = build()) {
        NUVRA_LOG_WARN(kLogTarget, "audio: playback speed {} unavailable after a seek ({}); the sound plays at normal speed",
                       speed_text(speed_), error->text());
        remember_failure(speed_);
        fall_back();
    }
    shared.tempo_speed = speed_;
}

void TempoFilter::set_speed_quietly(output::AudioShared& shared, std::uint32_t speed) {
    speed_ = speed;
    reset(shared);
}

SpeedChange TempoFilter::change_speed(output::AudioShared& shared, std::uint32_t speed, std::int64_t position, bool is_ended) {
    SpeedChange change;
    speed_ = speed;
    drop_heard(position);
    if (auto error = build()) {
        change.status = error;
        fall_back();
    }
    if (auto error = refilter_from(position, is_ended)) {
        fall_back();
        if (!change.status) change.status = error;
        (void)refilter_from(position, is_ended);
    }
    if (!retained_.empty() && retained_.front().pts > position)
        change.lead = output::saturating_add(retained_.front().pts, -position);
    if (change.status) {
        NUVRA_LOG_WARN(kLogTarget, "audio: playback speed {} unavailable ({}); the sound plays at normal speed",
                       speed_text(speed), change.status->text());
        remember_failure(speed);
    } else {
        NUVRA_LOG_INFO(kLogTarget, "audio: playback speed {}", speed_text(speed_));
    }
    shared.tempo_speed = speed_;
    change.tail = output_;
    change.speed = speed_;
    return change;
}

}  // namespace nuvra::audio::tempo
