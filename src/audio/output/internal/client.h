// The device streams behind an output thread: one opened stream on the server, on ALSA, or the
// silent null device. Output thread only.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "audio/endpoint/endpoint.h"
#include "audio/output/output.h"

namespace nuvra::audio::output {

struct OutputSignals {
    std::atomic<bool> stop{false};
    std::atomic<bool> seek_reset{false};
    std::shared_ptr<endpoint::ChangeListener> listener = std::make_shared<endpoint::ChangeListener>();
};

namespace internal {

// The context of the error that says no sound server answered at all.
inline constexpr const char* kServerConnect = "connect to the sound server";

enum class RunEnd : std::uint8_t { Stop, DeviceChange, Error };

struct RunResult {
    RunEnd end = RunEnd::Stop;
    std::string error;  // for Error: "{context}: {reason}"
};

// What a client plays from; owned by the output thread for the life of the output.
struct ThreadSource {
    OutputSource source;
    std::shared_ptr<AudioShared> shared;
};

class Client {
public:
    virtual ~Client() = default;
    // The endpoint this stream plays on; none when it cannot be told.
    virtual std::optional<std::string> endpoint_id() const = 0;
    // Plays until a stop, an endpoint change or a render error.
    virtual RunResult run(ThreadSource& source, OutputSignals& signals) = 0;
};

// The stream for `source` on the endpoint now in force: the server, else ALSA, else (PCM only)
// the null device. `is_reopen`: quieter when a server vanished after the first open.
OutputResult<std::unique_ptr<Client>> open_client(ThreadSource& source, bool is_reopen);

OutputResult<std::unique_ptr<Client>> open_pulse_client(ThreadSource& source, const std::optional<std::string>& sink);
OutputResult<std::unique_ptr<Client>> open_alsa_client(ThreadSource& source, const std::string& device);
std::unique_ptr<Client> open_null_client(ThreadSource& source);
// Opens and configures an ALSA device for the carrier, then closes it again.
OutputResult<void> probe_alsa_passthrough(const PassthroughDescriptor& descriptor);

// Sleeps up to `ms` in short steps, returning early when a stop or a change was signalled.
void nap(OutputSignals& signals, int ms);

}  // namespace internal
}  // namespace nuvra::audio::output
