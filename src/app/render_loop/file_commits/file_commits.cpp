#include "app/render_loop/file_commits/file_commits.h"

#include <cmath>

namespace nuvra::app::render_loop::file_commits {

bool differs(float before, float now) { return std::fabs(now - before) > 1e-4f; }

bool differs(const input::persist::ViewOverride& before, const input::persist::ViewOverride& now) {
    return before.eye_gap_lines != now.eye_gap_lines || before.eye_gap_offset != now.eye_gap_offset ||
           before.subtitle_offset_ms != now.subtitle_offset_ms || before.backdrop != now.backdrop ||
           before.swap_eyes != now.swap_eyes;
}

bool FileCommits::follow(const std::string& file, std::uint64_t open_generation) {
    if (is_tracking && locator == file && generation == open_generation) return false;
    locator = file;
    generation = open_generation;
    is_tracking = true;
    return true;
}

}  // namespace nuvra::app::render_loop::file_commits
