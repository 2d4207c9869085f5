// Sound in e2e runs: a test-pattern clip with a tone, made at test time, and the level of what
// reaches a sink of the test's own PulseAudio server.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/run_tool.h"

namespace nuvra::test {

// A test-pattern clip at 25 frames a second with a 440 Hz tone, H.264 and AAC.
inline bool make_tone_clip(const std::filesystem::path& clip, const std::string& size, int seconds) {
    const std::string length = std::to_string(seconds);
    return run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=" + length, "-t", length, "-pix_fmt", "yuv420p", "-c:v", "libx264",
                       "-preset", "ultrafast", "-g", "25", "-c:a", "aac", clip.string()});
}

// The RMS of one second of the sink's monitor (48 kHz float stereo).
inline double monitor_rms(const std::string& sink) {
    const std::string command = "timeout 1 parec --latency-msec=50 --raw --format=float32le --channels=2 --rate=48000 -d " + sink + ".monitor";
    std::string bytes;
    // The first recorder on a fresh server can spend its whole second connecting: then once more.
    for (int attempt = 0; attempt < 2 && bytes.empty(); ++attempt) {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[8192];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) bytes.append(buffer, n);
            pclose(pipe);
        }
    }
    const std::size_t samples = bytes.size() / sizeof(float);
    if (samples == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        float v = 0;
        std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
        sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / static_cast<double>(samples));
}

}  // namespace nuvra::test
