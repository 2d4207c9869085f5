#include "audio/output/output.h"

#include <chrono>
#include <thread>

#include "audio/endpoint/pulse/pulse.h"
#include "audio/output/internal/client.h"
#include "core/channel.h"
#include "logging/logging.h"

namespace nuvra::audio::output {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::output";
constexpr int kRetryMs = 500;

using internal::Client;
using internal::RunEnd;
using internal::ThreadSource;

bool is_passthrough(const ThreadSource& source) { return std::holds_alternative<PassthroughSource>(source.source); }

void set_state_bits(AudioShared& shared, std::uint64_t state) {
    std::uint64_t old = shared.output_status.load();
    while (!shared.output_status.compare_exchange_weak(old, (old & ~3ull) | state)) {
    }
}

// Opens again until it works, the output is stopped, or a passthrough stream is refused for good.
std::unique_ptr<Client> reopen(ThreadSource& source, OutputSignals& signals) {
    AudioShared& shared = *source.shared;
    for (;;) {
        if (signals.stop) return nullptr;
        auto client = internal::open_client(source, true);
        if (client) return std::move(*client);
        const OutputErrorKind kind = client.error().kind;
        if (kind == OutputErrorKind::UnsupportedFormat || kind == OutputErrorKind::ExclusiveNotAllowed) {
            if (is_passthrough(source)) {
                NUVRA_LOG_WARN(kLogTarget, "passthrough lost after device change ({}); requesting PCM rebuild",
                               client.error().text());
                shared.passthrough_lost = true;
            }
            set_state_bits(shared, kStatusRunning);
            return nullptr;
        }
        if (kind == OutputErrorKind::DeviceInUse) shared.output_status.fetch_or(2);
        NUVRA_LOG_WARN(kLogTarget, "audio output re-init failed, retrying: {}", client.error().text());
        internal::nap(signals, kRetryMs);
    }
}

bool follows_target(const Client& client) {
    std::optional<std::string> target = endpoint::target_endpoint_id();
    if (!target) {
        if (auto snapshot = endpoint::audio_endpoints_snapshot(); snapshot.default_endpoint)
            target = snapshot.default_endpoint->id;
    }
    if (!target) return true;
    const auto id = client.endpoint_id();
    return id && *id == *target;
}

void play(ThreadSource& source, OutputSignals& signals, std::unique_ptr<Client> client) {
    AudioShared& shared = *source.shared;
    while (client) {
        const internal::RunResult result = client->run(source, signals);
        if (result.end == RunEnd::Stop || signals.stop) return;
        bool is_switch = false;
        if (result.end == RunEnd::DeviceChange) {
            if (follows_target(*client)) continue;
            NUVRA_LOG_INFO(kLogTarget, "audio output target changed, switching output");
            is_switch = true;
        } else {
            NUVRA_LOG_ERROR(kLogTarget, "audio output render error, recovering: {}", result.error);
        }
        if (is_switch) shared.output_status.fetch_add(kStatusSwitchStep);
        set_state_bits(shared, kStatusReinitialising);
        client.reset();
        client = reopen(source, signals);
        if (!client) return;
        set_state_bits(shared, kStatusRunning);
        if (is_switch)
            NUVRA_LOG_INFO(kLogTarget, "audio output switched to the endpoint now in force");
        else
            NUVRA_LOG_INFO(kLogTarget, "audio output recovered against the endpoint now in force");
    }
}

void output_thread(ThreadSource source, std::shared_ptr<OutputSignals> signals,
                   Sender<OutputResult<void>> report) {
    endpoint::pulse::start_endpoint_watcher();
    endpoint::add_endpoint_listener(signals->listener);
    auto client = internal::open_client(source, false);
    if (!client && client.error().kind == OutputErrorKind::DeviceInUse) {
        NUVRA_LOG_WARN(kLogTarget, "the audio device is held exclusively by another program; waiting for it");
        set_state_bits(*source.shared, kStatusWaitingForDevice);
        report.send({});
        auto freed = reopen(source, *signals);
        if (freed) {
            set_state_bits(*source.shared, kStatusRunning);
            NUVRA_LOG_INFO(kLogTarget, "the audio output opened the audio device once it was free");
        }
        play(source, *signals, std::move(freed));
    } else if (!client) {
        report.send(std::unexpected(client.error()));
    } else {
        report.send({});
        play(source, *signals, std::move(*client));
    }
    endpoint::remove_endpoint_listener(signals->listener.get());
}

}  // namespace

std::string AudioOutputError::text() const {
    switch (kind) {
        case OutputErrorKind::ThreadExited: return "audio output thread exited before init";
        case OutputErrorKind::Call: return context + ": " + detail;
        case OutputErrorKind::UnsupportedFormat: return "the audio device does not support this bitstream format";
        case OutputErrorKind::ExclusiveNotAllowed: return "exclusive access to the audio device is not allowed";
        case OutputErrorKind::DeviceInUse: return "another program is using the audio device exclusively";
    }
    return detail;
}

AudioOutput::AudioOutput(std::shared_ptr<OutputSignals> signals, NamedThread thread)
    : signals_(std::move(signals)), thread_(std::move(thread)) {}

AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;

AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept {
    if (this != &other) {
        stop();
        signals_ = std::move(other.signals_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

AudioOutput::~AudioOutput() { stop(); }

void AudioOutput::stop() {
    if (!signals_) return;
    signals_->stop = true;
    signals_->listener->wake();
    if (thread_.joinable()) thread_.join();
    signals_.reset();
}

std::function<void()> AudioOutput::seek_reset_trigger() const {
    return [signals = signals_] {
        if (signals) signals->seek_reset = true;
    };
}

OutputResult<AudioOutput> AudioOutput::spawn(OutputSource source, std::shared_ptr<AudioShared> shared) {
    auto signals = std::make_shared<OutputSignals>();
    auto [report, answer] = make_channel<OutputResult<void>>(1);
    auto body = [source = ThreadSource{std::move(source), std::move(shared)}, signals,
                 report = std::move(report)]() mutable { output_thread(std::move(source), signals, std::move(report)); };
    auto thread = NamedThread::start("", std::move(body), {.stack_bytes = kDefaultStackBytes});
    if (!thread) return std::unexpected(AudioOutputError{OutputErrorKind::Call, "thread start", thread.error().text()});
    auto started = answer.receive();
    if (!started) {
        thread->join();
        return std::unexpected(AudioOutputError{OutputErrorKind::ThreadExited, {}, {}});
    }
    if (!*started) {
        thread->join();
        return std::unexpected(started->error());
    }
    return AudioOutput(std::move(signals), std::move(*thread));
}

OutputResult<OutputBundle<float>> open_pcm_output(std::uint64_t current_track, std::uint64_t lead_in_frames,
                                                  OutputLayout layout) {
    const std::uint16_t channels = layout_channels(layout);
    auto [producer, consumer] = make_spsc_ring<float>(static_cast<std::size_t>(channels) * kOutputRateHz);
    auto shared = std::make_shared<AudioShared>(current_track, lead_in_frames, kOutputRateHz);
    PcmSource source{PcmReader(shared, std::move(consumer), channels), layout};
    auto output = AudioOutput::spawn(std::move(source), shared);
    if (!output) return std::unexpected(output.error());
    return OutputBundle<float>{std::move(shared), std::move(producer), std::move(*output),
                               std::make_shared<std::atomic<bool>>(false)};
}

OutputResult<void> probe_passthrough_support(const PassthroughDescriptor& descriptor) {
    return internal::probe_alsa_passthrough(descriptor);
}

namespace internal {

void nap(OutputSignals& signals, int ms) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!signals.stop && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

OutputResult<std::unique_ptr<Client>> open_client(ThreadSource& source, bool is_reopen) {
    const std::optional<std::string> target = endpoint::target_endpoint_id();
    if (is_passthrough(source)) {
        return open_alsa_client(source, target.value_or(""));
    }
    auto pulse = open_pulse_client(source, target);
    if (pulse || pulse.error().context != kServerConnect) return pulse;
    // No server answered: ALSA's own default device, then silence.
    auto alsa = open_alsa_client(source, "default");
    if (alsa) return alsa;
    const std::string reason = pulse.error().detail + "; " + alsa.error().text();
    if (endpoint::claim_no_sound_warning())
        NUVRA_LOG_WARN(kLogTarget, "audio output: no sound server or device answered ({}); playing silently", reason);
    else if (!is_reopen)
        NUVRA_LOG_INFO(kLogTarget, "audio output: no sound server or device answered ({}); playing silently", reason);
    return open_null_client(source);
}

}  // namespace internal
}  // namespace nuvra::audio::output
