// What is open, as the desktop's media controls show it: set when an open is installed, cleared
// when the media goes. The item identity is the open's generation, so opening the same file again
// counts as a new item. Beside it, whether a screen is shared (the click-through overlay needs
// one). Render thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/url/locator.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::playback {

inline void set_now_playing(native::shell::SharedWindowState& state, std::string_view path, std::uint64_t generation,
                            bool screen_capture) {
    state.output.screen_sharing = screen_capture;
    state.now_playing.set(native::shell::NowPlaying{.title = url::locator_display_name(path),
                                                    .item = static_cast<std::int64_t>(generation)});
}

inline void clear_now_playing(native::shell::SharedWindowState& state) {
    state.output.screen_sharing = false;
    state.now_playing.set(std::nullopt);
}

}  // namespace nuvra::app::render_loop::playback
