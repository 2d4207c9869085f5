// Volume, mute, passthrough, audio side files, the audio delay, what is remembered per output
// device and the device the user picked. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "settings/interface_settings.h"

namespace nuvra::settings {

struct AudioDevicePrefs {
    std::string name;          // display name
    std::int32_t lag_ms = 0;   // [-3000, 3000]
    bool passthrough = false;
    bool operator==(const AudioDevicePrefs&) const = default;
};

struct AudioOutputChoice {
    std::string id;    // the picked device's identifier; never empty
    std::string name;  // shown while the device is not available
    bool operator==(const AudioOutputChoice&) const = default;
};

struct AudioSettings {
    float volume = 1.0f;  // [0, 1]
    bool muted = false;
    bool audio_passthrough = false;
    ExternalFileMode external_audio_mode = ExternalFileMode::Exact;
    bool audio_menu_open_file = false;
    std::int32_t audio_lag_ms = 0;  // [-3000, 3000]
    // By device identifier; entries with neither a lag nor passthrough are not kept.
    std::map<std::string, AudioDevicePrefs> audio_devices;
    std::optional<std::string> last_audio_device;
    std::optional<AudioOutputChoice> audio_output_device;  // unset: the system's default device
    bool operator==(const AudioSettings&) const = default;
};

}  // namespace nuvra::settings
