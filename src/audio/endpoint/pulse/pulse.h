// The sound server side of the endpoint view: a small synchronous wrapper over PulseAudio's
// asynchronous client (which PipeWire's pulse server speaks too), the watcher thread
// "audio-endpoint-watch" that keeps the endpoint table current, and the endpoint's channel
// count. A PulseConnection belongs to one thread; `wakeup` may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/endpoint/endpoint.h"
#include "core/result.h"

extern "C" {
struct pa_mainloop;
struct pa_context;
struct pa_operation;
}

namespace nuvra::audio::endpoint::pulse {

// How long a connection attempt to the server may take before it counts as "nobody answers".
inline constexpr std::chrono::milliseconds kConnectTimeout{2000};

class PulseConnection {
public:
    // Connects to the server the environment names (never starting one). The error's text is
    // the server library's reason ("Connection refused").
    static Result<std::unique_ptr<PulseConnection>> connect(std::string_view client_name,
                                                            std::chrono::milliseconds timeout = kConnectTimeout);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // Runs the loop until `done` answers true; false on time-out or when the connection failed.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the loop until the operation finished (and releases it); false as above.
    bool finish(pa_operation* operation, std::chrono::milliseconds timeout = kConnectTimeout);
    // One blocking pass of the loop; false when the loop failed or the connection is gone.
    bool iterate();
    bool is_connected() const;
    // Wakes a thread blocked in `iterate`. Any thread.
    void wakeup() const;
    // The server library's text for the connection's last error.
    std::string last_error() const;

private:
    PulseConnection() = default;
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

struct SinkList {
    std::vector<EndpointEntry> endpoints;
    std::optional<EndpointEntry> default_endpoint;
};

// The server's sinks in its order and its default sink.
Result<SinkList> enumerate_sinks(PulseConnection& connection);

// The channel count of sink `id` (the server's default when none).
Result<std::uint16_t> sink_channels(PulseConnection& connection, const std::optional<std::string>& id);

// Starts "audio-endpoint-watch" once per process; later calls do nothing. Any thread.
void start_endpoint_watcher();

// The channel count the endpoint now in force mixes; 2 when it cannot be asked.
std::uint16_t probe_endpoint_channels();

}  // namespace nuvra::audio::endpoint::pulse
