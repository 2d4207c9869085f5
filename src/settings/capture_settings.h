// Capture devices, depth pacing, recent stream addresses and the preferred graphics adapter.
// Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::settings {

// For each kind of source, whether the shown picture waits for its depth map.
struct DepthMatchDelay {
    bool file = true;
    bool webcam = false;
    bool screen = false;
    bool stream = true;
    bool operator==(const DepthMatchDelay&) const = default;
};

// The format chosen for one video capture device; applied only when the device offers it exactly.
struct CaptureFormat {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    bool operator==(const CaptureFormat&) const = default;
};

struct CaptureSettings {
    std::optional<std::string> preferred_webcam_audio_device;
    DepthMatchDelay depth_match_delay;
    std::uint32_t max_depth_fps = 0;  // depth estimations per second, at most 240; 0: no limit
    std::map<std::string, CaptureFormat> webcam_device_formats;  // by the device capture's key
    // Newest first, at most 10, kept without user information or secret query values.
    std::vector<std::string> recent_stream_urls;
    // The adapter's reported name; unset (never empty): the automatic choice.
    std::optional<std::string> preferred_gpu_adapter;
    bool operator==(const CaptureSettings&) const = default;
};

}  // namespace nuvra::settings
