// ALSA streams: the "default" device for PCM when no sound server answers, and IEC958/HDMI
// devices opened exclusively for IEC 61937 passthrough; plus the silent null device.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/output/internal/client.h"
#include "logging/logging.h"

namespace nuvra::audio::output::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::output";
// Shared-mode buffer of 20 ms; an exclusive passthrough buffer of at least 50 ms.
constexpr unsigned kPcmBufferUs = 20'000;
constexpr unsigned kPassthroughBufferUs = 50'000;

// ALSA's library writes its own complaints to standard error; they go to the log instead.
void on_alsa_message(const char* file, int line, const char* function, int code, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    NUVRA_LOG_DEBUG("nuvra::audio::output::alsa", "{}:{} ({}): {}{}", file, line, function, text,
                    code != 0 ? std::string(" (") + snd_strerror(code) + ")" : std::string());
}

void route_alsa_messages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&on_alsa_message); });
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct DeviceFormat {
    snd_pcm_format_t format;
    unsigned channels;
    unsigned rate;
    unsigned buffer_us;
    bool is_passthrough;
};

AudioOutputError alsa_error(OutputErrorKind kind, std::string context, int rc) {
    return AudioOutputError{kind, std::move(context), snd_strerror(rc)};
}

// Opens `name` and sets the exact format; passthrough refusals count as an unsupported format.
OutputResult<PcmPtr> open_device(const std::string& name, const DeviceFormat& want, snd_pcm_uframes_t& buffer_frames) {
    route_alsa_messages();
    snd_pcm_t* raw = nullptr;
    int rc = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        if (rc == -EBUSY) return std::unexpected(alsa_error(OutputErrorKind::DeviceInUse, "snd_pcm_open " + name, rc));
        return std::unexpected(alsa_error(want.is_passthrough ? OutputErrorKind::UnsupportedFormat : OutputErrorKind::Call,
                                          "snd_pcm_open " + name, rc));
    }
    PcmPtr pcm(raw);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = want.rate;
    unsigned buffer_us = want.buffer_us;
    rc = snd_pcm_hw_params_any(raw, hw);
    if (rc >= 0) rc = snd_pcm_hw_params_set_access(raw, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0) rc = snd_pcm_hw_params_set_format(raw, hw, want.format);
    if (rc >= 0) rc = snd_pcm_hw_params_set_channels(raw, hw, want.channels);
    if (rc >= 0) rc = snd_pcm_hw_params_set_rate_near(raw, hw, &rate, nullptr);
    if (rc >= 0 && want.is_passthrough && rate != want.rate) rc = -EINVAL;
    if (rc >= 0) rc = snd_pcm_hw_params_set_buffer_time_near(raw, hw, &buffer_us, nullptr);
    if (rc >= 0) rc = snd_pcm_hw_params(raw, hw);
    if (rc < 0) {
        return std::unexpected(alsa_error(want.is_passthrough ? OutputErrorKind::UnsupportedFormat : OutputErrorKind::Call,
                                          "snd_pcm_hw_params " + name, rc));
    }
    snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames);
    return pcm;
}

// Where a passthrough stream may go: the picked device when it names an ALSA device, then the
// default card's HDMI and IEC958 outputs with the non-audio bit set.
std::vector<std::string> passthrough_devices(const std::string& picked) {
    std::vector<std::string> names;
    if (picked.starts_with("hw:") || picked.starts_with("hdmi:") || picked.starts_with("iec958:")) names.push_back(picked);
    names.push_back("hdmi:AES0=0x6");
    names.push_back("iec958:AES0=0x6");
    return names;
}

OutputResult<std::pair<PcmPtr, std::string>> open_passthrough(const PassthroughDescriptor& d, const std::string& picked,
                                                               snd_pcm_uframes_t& buffer_frames) {
    const DeviceFormat want{SND_PCM_FORMAT_S16_LE, d.carrier_channels, d.carrier_rate_hz, kPassthroughBufferUs, true};
    AudioOutputError last{OutputErrorKind::UnsupportedFormat, "snd_pcm_open", "no passthrough device"};
    for (const std::string& name : passthrough_devices(picked)) {
        auto pcm = open_device(name, want, buffer_frames);
        if (pcm) return std::pair(std::move(*pcm), name);
        // An exclusive stream does not wait for a device another program holds: an ordinary
        // failure, which the player answers by decoding instead. Other refusals try the next one.
        if (pcm.error().kind == OutputErrorKind::DeviceInUse)
            return std::unexpected(AudioOutputError{OutputErrorKind::Call, pcm.error().context, pcm.error().detail});
        last = pcm.error();
    }
    return std::unexpected(last);
}

class AlsaClient final : public Client {
public:
    AlsaClient(PcmPtr pcm, std::string name, snd_pcm_uframes_t buffer_frames, ThreadSource& source)
        : pcm_(std::move(pcm)), name_(std::move(name)), buffer_frames_(buffer_frames) {
        if (auto* pass = std::get_if<PassthroughSource>(&source.source)) {
            frame_bytes_ = pass->descriptor.bytes_per_frame();
            pause_block_.resize(buffer_frames_ * frame_bytes_);
            const auto& pattern = pass->pause_pattern;
            for (std::size_t at = 0; !pattern.empty() && at + pattern.size() <= pause_block_.size(); at += pattern.size())
                std::copy(pattern.begin(), pattern.end(), pause_block_.begin() + static_cast<std::ptrdiff_t>(at));
            // Exclusive streams write whole buffers while the previous one plays.
            source.shared->device_buffering = 2 * buffer_frames_;
            write_pause_block();
        } else {
            channels_ = std::get<PcmSource>(source.source).reader.channels();
            frame_bytes_ = 4u * channels_;
            source.shared->device_buffering = buffer_frames_;
        }
    }

    std::optional<std::string> endpoint_id() const override { return name_; }

    RunResult run(ThreadSource& source, OutputSignals& signals) override {
        for (;;) {
            if (signals.stop) return {};
            if (signals.listener->take_change()) return {RunEnd::DeviceChange, {}};
            if (signals.seek_reset.exchange(false)) {
                snd_pcm_drop(pcm_.get());
                snd_pcm_prepare(pcm_.get());
                if (!pause_block_.empty()) write_pause_block();
            }
            snd_pcm_wait(pcm_.get(), 10);
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
            if (avail < 0 && snd_pcm_recover(pcm_.get(), static_cast<int>(avail), 1) < 0)
                return {RunEnd::Error, std::string("snd_pcm_avail_update: ") + snd_strerror(static_cast<int>(avail))};
            if (avail <= 0) continue;
            const auto frames = static_cast<snd_pcm_uframes_t>(std::min<snd_pcm_sframes_t>(avail, buffer_frames_));
            if (auto error = write(source, frames)) return {RunEnd::Error, *error};
        }
    }

private:
    void write_pause_block() { snd_pcm_writei(pcm_.get(), pause_block_.data(), buffer_frames_); }

    std::optional<std::string> write(ThreadSource& source, snd_pcm_uframes_t frames) {
        const void* data = nullptr;
        if (auto* pass = std::get_if<PassthroughSource>(&source.source)) {
            bytes_.assign(pause_block_.begin(), pause_block_.begin() + static_cast<std::ptrdiff_t>(frames * frame_bytes_));
            pass->reader.fill(bytes_);
            data = bytes_.data();
        } else {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm_.get(), &delay) == 0 && delay >= 0)
                source.shared->device_buffering = static_cast<std::uint64_t>(delay) + frames;
            samples_.assign(frames * channels_, 0.0f);
            std::get<PcmSource>(source.source).reader.fill(samples_);
            data = samples_.data();
        }
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, frames);
        if (written < 0 && snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1) < 0)
            return std::string("snd_pcm_writei: ") + snd_strerror(static_cast<int>(written));
        return std::nullopt;
    }

    PcmPtr pcm_;
    std::string name_;
    snd_pcm_uframes_t buffer_frames_;
    std::uint16_t channels_ = 2;
    std::uint32_t frame_bytes_ = 8;
    std::vector<std::uint8_t> pause_block_;
    std::vector<std::uint8_t> bytes_;
    std::vector<float> samples_;
};

// Plays nothing and consumes the ring in real time, so the clock runs as if something played.
class NullClient final : public Client {
public:
    explicit NullClient(ThreadSource& source) {
        source.shared->device_buffering = 0;
        if (auto* pass = std::get_if<PassthroughSource>(&source.source)) frame_bytes_ = pass->descriptor.bytes_per_frame();
        else channels_ = std::get<PcmSource>(source.source).reader.channels();
    }

    std::optional<std::string> endpoint_id() const override { return std::nullopt; }

    RunResult run(ThreadSource& source, OutputSignals& signals) override {
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        const std::uint32_t rate = source.shared->rate;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (signals.stop) return {};
            if (signals.listener->take_change()) return {RunEnd::DeviceChange, {}};
            signals.seek_reset = false;
            const auto now = Clock::now();
            const auto frames = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count() *
                                                         rate / 1'000'000);
            if (frames == 0) continue;
            last = now;
            if (auto* pass = std::get_if<PassthroughSource>(&source.source)) {
                bytes_.assign(frames * frame_bytes_, 0);
                pass->reader.fill(bytes_);
            } else {
                samples_.assign(frames * channels_, 0.0f);
                std::get<PcmSource>(source.source).reader.fill(samples_);
            }
        }
    }

private:
    std::uint16_t channels_ = 2;
    std::uint32_t frame_bytes_ = 4;
    std::vector<float> samples_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

OutputResult<std::unique_ptr<Client>> open_alsa_client(ThreadSource& source, const std::string& device) {
    snd_pcm_uframes_t buffer_frames = 0;
    if (auto* pass = std::get_if<PassthroughSource>(&source.source)) {
        auto opened = open_passthrough(pass->descriptor, device, buffer_frames);
        if (!opened) return std::unexpected(opened.error());
        NUVRA_LOG_INFO(kLogTarget, "passthrough: exclusive stream up - {} ch @ {} Hz carrier, buffer {} frames ({:.1f} ms), endpoint=\"{}\"",
                       pass->descriptor.carrier_channels, pass->descriptor.carrier_rate_hz, buffer_frames,
                       buffer_frames * 1000.0 / std::max<std::uint32_t>(pass->descriptor.carrier_rate_hz, 1), opened->second);
        return std::make_unique<AlsaClient>(std::move(opened->first), std::move(opened->second), buffer_frames, source);
    }
    const std::uint16_t channels = std::get<PcmSource>(source.source).reader.channels();
    const DeviceFormat want{SND_PCM_FORMAT_FLOAT_LE, channels, kOutputRateHz, kPcmBufferUs, false};
    auto pcm = open_device(device, want, buffer_frames);
    if (!pcm) return std::unexpected(pcm.error());
    NUVRA_LOG_INFO(kLogTarget, "buffer_size={} frames ({:.1f} ms @ {}Hz), endpoint=\"{}\"", buffer_frames,
                   buffer_frames * 1000.0 / kOutputRateHz, kOutputRateHz, device);
    return std::make_unique<AlsaClient>(std::move(*pcm), device, buffer_frames, source);
}

std::unique_ptr<Client> open_null_client(ThreadSource& source) { return std::make_unique<NullClient>(source); }

OutputResult<void> probe_alsa_passthrough(const PassthroughDescriptor& descriptor) {
    snd_pcm_uframes_t buffer_frames = 0;
    auto opened = open_passthrough(descriptor, endpoint::target_endpoint_id().value_or(""), buffer_frames);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

}  // namespace nuvra::audio::output::internal
