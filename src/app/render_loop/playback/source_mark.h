// Which source a per-source state belongs to: its path and the open that installed it (a file
// opened again is another source). Render thread only.
#pragma once

#include <cstdint>
#include <string>

namespace nuvra::app::render_loop::playback {

struct SourceMark {
    std::string path;       // empty while nothing is open
    std::uint64_t open = 0;  // the open generation, 0 while nothing is open

    // Remembers the source now shown; true when it differs from the one remembered.
    bool follow(const std::string& now_path, std::uint64_t now_open) {
        if (now_path == path && now_open == open) return false;
        path = now_path;
        open = now_open;
        return true;
    }
};

}  // namespace nuvra::app::render_loop::playback
