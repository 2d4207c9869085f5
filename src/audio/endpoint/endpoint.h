// The process-wide view of the sound server's output endpoints (sinks): the list with their
// descriptions, the server's default and the endpoint the user picked. The watcher
// (audio/endpoint/pulse) keeps it current; every change is signalled to the running outputs,
// which decide whether to switch. Any thread may call any function here; the table, the listener
// list and the ready flag each have their own lock and none is held while another is taken.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::audio::endpoint {

struct EndpointEntry {
    std::string id;    // the server's sink name
    std::string name;  // its description; empty when it has none
    bool operator==(const EndpointEntry&) const = default;
};

struct EndpointsSnapshot {
    std::vector<EndpointEntry> endpoints;
    std::optional<EndpointEntry> default_endpoint;
    std::optional<std::string> picked_id;
    std::string picked_name;
    std::optional<EndpointEntry> resolved;  // the picked entry when listed, else the default
};

// A running output's device-change signal: `notify` marks a change and wakes the output's
// thread through the waker it installed; the output takes the mark on its own thread.
class ChangeListener {
public:
    void notify();
    bool take_change() { return changed_.exchange(false); }
    // Called on the output's thread whenever its wait mechanism changes; empty clears it.
    void set_waker(std::function<void()> waker);
    void wake();

private:
    std::atomic<bool> changed_{false};
    std::mutex mutex_;  // leaf lock, guards waker_
    std::function<void()> waker_;
};

void add_endpoint_listener(std::shared_ptr<ChangeListener> listener);
void remove_endpoint_listener(const ChangeListener* listener);

// Stores the user's pick (none: the system default) and signals the outputs when it changed.
void pick_audio_output(std::optional<EndpointEntry> pick);
// The endpoint now in force.
std::optional<EndpointEntry> resolved_audio_endpoint();
// The endpoint an output should open; none means the default.
std::optional<std::string> target_endpoint_id();
EndpointsSnapshot audio_endpoints_snapshot();

// Counts every change signal; the render loop compares it with the last value it saw.
std::uint64_t endpoint_change_count();
// Increments the count and notifies every listener.
void signal_endpoint_change();

// Replaces the list and default (the watcher's refresh); signals when anything changed and the
// first time it is called.
void update_endpoint_table(std::vector<EndpointEntry> endpoints, std::optional<EndpointEntry> default_endpoint);
void mark_endpoints_ready();
// True once the first list was stored or the watcher gave up; false when `limit` passed first.
bool wait_endpoints_ready(std::chrono::milliseconds limit);

// The program runs silently when no sound server or device answers; the first part to find out
// logs it as a warning and gets true, everyone after gets false and logs at info.
bool claim_no_sound_warning();

}  // namespace nuvra::audio::endpoint
