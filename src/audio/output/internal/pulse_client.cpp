// The shared-mode stream on the sound server: float PCM at 48 kHz with a 40 ms target latency,
// filled whenever the server asks for data, on the output thread's own event loop.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "audio/endpoint/pulse/pulse.h"
#include "audio/output/internal/client.h"
#include "logging/logging.h"

namespace nuvra::audio::output::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::output";
// The server's target latency for the stream: a 20 ms device buffer plus the mixer's own period,
// so that a busy machine does not starve the sink between two requests.
constexpr pa_usec_t kTargetBufferUs = 40'000;

pa_channel_map channel_map(OutputLayout layout) {
    pa_channel_map map{};
    static constexpr pa_channel_position_t k71[] = {
        PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
        PA_CHANNEL_POSITION_LFE,        PA_CHANNEL_POSITION_REAR_LEFT,   PA_CHANNEL_POSITION_REAR_RIGHT,
        PA_CHANNEL_POSITION_SIDE_LEFT,  PA_CHANNEL_POSITION_SIDE_RIGHT};
    static constexpr pa_channel_position_t k51[] = {
        PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
        PA_CHANNEL_POSITION_LFE,        PA_CHANNEL_POSITION_SIDE_LEFT,   PA_CHANNEL_POSITION_SIDE_RIGHT};
    static constexpr pa_channel_position_t kQuad[] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
                                                      PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT};
    static constexpr pa_channel_position_t kStereo[] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT};
    const pa_channel_position_t* positions = layout == OutputLayout::Surround71   ? k71
                                             : layout == OutputLayout::Surround51 ? k51
                                             : layout == OutputLayout::Quad       ? kQuad
                                                                                  : kStereo;
    map.channels = static_cast<std::uint8_t>(layout_channels(layout));
    std::copy_n(positions, map.channels, map.map);
    return map;
}

class PulseClient final : public Client {
public:
    PulseClient(std::unique_ptr<endpoint::pulse::PulseConnection> connection, pa_stream* stream, ThreadSource& source)
        : connection_(std::move(connection)), stream_(stream), source_(&source) {
        const auto& pcm = std::get<PcmSource>(source.source);
        channels_ = pcm.reader.channels();
        if (const char* name = pa_stream_get_device_name(stream_)) sink_ = name;
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        target_frames_ = attr != nullptr ? attr->tlength / (4u * channels_) : kOutputRateHz / 50;
        source.shared->device_buffering = target_frames_;
    }

    ~PulseClient() override {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    std::optional<std::string> endpoint_id() const override {
        return sink_.empty() ? std::nullopt : std::optional(sink_);
    }

    RunResult run(ThreadSource& source, OutputSignals& signals) override {
        source_ = &source;
        signals_ = &signals;
        endpoint::pulse::PulseConnection* connection = connection_.get();
        signals.listener->set_waker([connection] { connection->wakeup(); });
        RunResult result;
        for (;;) {
            if (signals.stop) break;
            if (signals.listener->take_change()) {
                result.end = RunEnd::DeviceChange;
                break;
            }
            // Every request of the server is answered at once with what it asked for.
            if (const std::size_t writable = pa_stream_writable_size(stream_); writable != static_cast<std::size_t>(-1) && writable > 0)
                write(writable);
            if (!connection_->iterate() || pa_stream_get_state(stream_) != PA_STREAM_READY) {
                result = {RunEnd::Error, "stream: " + connection_->last_error()};
                break;
            }
        }
        signals.listener->set_waker({});
        return result;
    }

private:
    void write(std::size_t bytes) {
        if (signals_ != nullptr && signals_->seek_reset.exchange(false)) {
            // What the server still holds belongs to the sound before the first anchor. The
            // server asks only once for this request, so the fill follows at once.
            if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flush);
        }
        const std::size_t frame_bytes = 4u * channels_;
        const std::size_t frames = bytes / frame_bytes;
        if (frames == 0) return;
        scratch_.assign(frames * channels_, 0.0f);
        pa_usec_t latency_us = 0;
        int negative = 0;
        std::uint64_t queued = target_frames_;
        if (pa_stream_get_latency(stream_, &latency_us, &negative) == 0)
            queued = negative != 0 ? 0 : latency_us * kOutputRateHz / 1'000'000;
        // After this write the device holds what it held plus these frames.
        source_->shared->device_buffering = queued + frames;
        std::get<PcmSource>(source_->source).reader.fill(scratch_);
        pa_stream_write(stream_, scratch_.data(), frames * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    std::unique_ptr<endpoint::pulse::PulseConnection> connection_;
    pa_stream* stream_;
    ThreadSource* source_;
    OutputSignals* signals_ = nullptr;
    std::uint16_t channels_ = 2;
    std::uint64_t target_frames_ = 0;
    std::string sink_;
    std::vector<float> scratch_;
};

}  // namespace

OutputResult<std::unique_ptr<Client>> open_pulse_client(ThreadSource& source, const std::optional<std::string>& sink) {
    auto connection = endpoint::pulse::PulseConnection::connect("Nuvra");
    if (!connection) return std::unexpected(AudioOutputError{OutputErrorKind::Call, kServerConnect, connection.error().text()});
    const OutputLayout layout = std::get<PcmSource>(source.source).layout;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kOutputRateHz, static_cast<std::uint8_t>(layout_channels(layout))};
    const pa_channel_map map = channel_map(layout);
    pa_stream* stream = pa_stream_new((*connection)->context(), "Nuvra playback", &spec, &map);
    if (stream == nullptr) return std::unexpected(AudioOutputError{OutputErrorKind::Call, "pa_stream_new", (*connection)->last_error()});
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetBufferUs, &spec));
    // The default pre-buffering: a starved stream waits until it is refilled, so that what is
    // written after an underrun is played rather than dropped as already late.
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    // A picked sink that is gone falls back to the server's default.
    int rc = pa_stream_connect_playback(stream, sink ? sink->c_str() : nullptr, &attr, flags, nullptr, nullptr);
    auto is_settled = [stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING && pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED; };
    if (rc == 0) (*connection)->run_until(is_settled, endpoint::pulse::kConnectTimeout);
    if ((rc != 0 || pa_stream_get_state(stream) != PA_STREAM_READY) && sink) {
        pa_stream_unref(stream);
        stream = pa_stream_new((*connection)->context(), "Nuvra playback", &spec, &map);
        rc = stream == nullptr ? -1 : pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr);
        if (rc == 0) (*connection)->run_until(is_settled, endpoint::pulse::kConnectTimeout);
    }
    if (stream == nullptr || rc != 0 || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const std::string reason = (*connection)->last_error();
        if (stream != nullptr) pa_stream_unref(stream);
        return std::unexpected(AudioOutputError{OutputErrorKind::Call, "pa_stream_connect_playback", reason});
    }
    auto client = std::make_unique<PulseClient>(std::move(*connection), stream, source);
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream);
    const std::uint32_t frames = got != nullptr ? got->tlength / (4u * spec.channels) : 0;
    NUVRA_LOG_INFO(kLogTarget, "buffer_size={} frames ({:.1f} ms @ {}Hz), endpoint=\"{}\"", frames,
                   frames * 1000.0 / kOutputRateHz, kOutputRateHz, client->endpoint_id().value_or(""));
    return client;
}

}  // namespace nuvra::audio::output::internal
