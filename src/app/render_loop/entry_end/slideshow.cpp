#include "app/render_loop/entry_end/slideshow.h"

#include <algorithm>
#include <utility>

namespace nuvra::app::render_loop::entry_end {

void SlideshowTimer::restart() {
    last_.reset();
    shown_ms_ = 0;
    ended_ = false;
}

bool SlideshowTimer::on_frame(Clock::time_point now, std::uint32_t interval_ms, const SlideshowFacts& facts) {
    const bool applies = interval_ms != 0 && facts.picture && facts.playlist_len >= 2 && !facts.has_audio && !facts.editor_open;
    const std::optional<Clock::time_point> last = std::exchange(last_, now);
    if (!applies || ended_) return false;
    // The first counted frame starts the count; a pause of the count (sound, the editor) is not
    // counted when it ends.
    if (last && now > *last) shown_ms_ += std::chrono::duration<double, std::milli>(now - *last).count();
    double due_ms = interval_ms;
    if (facts.animation) due_ms = std::max(due_ms, std::chrono::duration<double, std::milli>(*facts.animation).count());
    if (shown_ms_ < due_ms) return false;
    ended_ = true;
    return true;
}

}  // namespace nuvra::app::render_loop::entry_end
