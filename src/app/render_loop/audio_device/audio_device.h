// The render loop's watch over the audio output device. Each change the endpoint watcher counts
// is looked at once: which device is now in force, the audio delay that device asks for, the
// notice the user gets when the output moved, and whether the audio player has to be rebuilt
// there. Render thread only; the snapshot is taken by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "audio/endpoint/endpoint.h"
#include "audio/player/player.h"
#include "core/result.h"
#include "settings/audio_settings.h"

namespace nuvra::app::render_loop::audio_device {

// A toast: its text key and the values of its `{device}` and `{lag}` placeholders.
struct DeviceNotice {
    std::string key;
    std::string device;
    std::string lag;
    bool operator==(const DeviceNotice&) const = default;
};

struct DeviceVerdict {
    std::optional<DeviceNotice> notice;
    bool endpoint_changed = false;  // the device in force is not the one the player was built on
    std::int32_t lag_ms = 0;        // the audio delay of the device in force
    bool lag_changed = false;
    bool passthrough = false;       // whether that device takes compressed sound as it is
};

// "{lag} ms".
std::string lag_text(std::int32_t lag_ms);

class DeviceFollow {
public:
    // True when `counter` differs from the value last looked at.
    bool is_due(std::uint64_t counter) const { return seen_counter_ != counter; }
    // A verdict when `counter` moved since the last call, none otherwise. The first endpoint ever
    // seen is the one the player was opened on: it is taken in silently.
    std::optional<DeviceVerdict> check(std::uint64_t counter, const audio::endpoint::EndpointsSnapshot& snapshot,
                                       const settings::AudioSettings& audio, bool has_player);
    // The delay and passthrough choice of the device last in force (the global values before any).
    std::optional<std::int32_t> lag_ms() const { return lag_ms_; }
    bool passthrough() const { return passthrough_; }
    // The delay the device last in force asks for under `audio` (its own entry, else the global
    // value), so that a delay changed in the settings is seen without a device change.
    std::int32_t lag_in_force(const settings::AudioSettings& audio) const;
    // The same for the passthrough choice.
    bool passthrough_in_force(const settings::AudioSettings& audio) const;

private:
    std::optional<std::uint64_t> seen_counter_;
    std::optional<std::string> endpoint_id_;  // of the device last in force
    std::optional<std::int32_t> lag_ms_;
    bool passthrough_ = false;
    std::set<std::string> adopted_;           // devices told about the global values once
};

// The passthrough state of a player just built, as a toast: its text key and `{format}`; none
// when passthrough is off or the sound cannot pass through anyway.
struct PassthroughNotice {
    std::string key;
    std::string format;
    bool operator==(const PassthroughNotice&) const = default;
};
std::optional<PassthroughNotice> passthrough_notice(const audio::player::PassthroughStatus& status);

// How the opening of a player failed, and what is said about it: a source without a sound track
// is only logged (at info level) and plays its picture alone; a missing device or a track that
// could not be played is logged as a warning and shown as the "audio-device" toast `toast_key`.
struct AudioOpenReport {
    bool warning = false;
    std::string log_line;
    std::optional<std::string> toast_key;
    bool operator==(const AudioOpenReport&) const = default;
};
// `label` names the attempt ("audio player", "fed audio open").
AudioOpenReport audio_open_report(std::string_view label, const Error& error);

// A rebuild is due when a player exists and its device changed or its output lost passthrough.
bool rebuild_due(const std::optional<DeviceVerdict>& verdict, bool has_player, bool passthrough_lost);

}  // namespace nuvra::app::render_loop::audio_device
