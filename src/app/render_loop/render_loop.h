// The render thread's body: `run` creates the GPU device on the chosen graphics card and
// everything the program draws with, starts the render thread's workers, then runs one loop
// iteration per displayed frame until the window closes, and tears everything down in a fixed
// order. The loop owns its subsystems (presenter, UI layer, playback, depth, library, in the
// folders below) and each iteration hands them to its phases in a fixed order: the window's
// input and the requests, the sources moved on, the UI, the frame composed, presented and paced
// to the display. Depends on the shell (window, shared window state) and settings. Render thread.
#pragma once

#include <memory>

#include "core/result.h"
#include "native/shell/render_window.h"
#include "ui/baked/baked.h"

namespace nuvra::ui::text {
class FontPrefetch;
}

namespace nuvra::app::render_loop {

// Runs until the window closes. An error when start-up fails (no graphics card that can present
// to the window, no device, no surface format); the thread "render" then takes the failure path.
// What start-up prepares on threads of its own while the window is made: the "ui-fonts",
// "icon-atlas" and "cursor-sprites" prefetches. Whatever is absent is loaded here.
struct StartPrefetches {
    std::shared_ptr<ui::text::FontPrefetch> fonts;
    ui::baked::BakedPrefetch<ui::baked::IconAtlas> icons;
    ui::baked::BakedPrefetch<ui::baked::CursorImages> cursors;
};
Result<void> run(native::shell::RenderThreadStart start, StartPrefetches prefetches = {});

}  // namespace nuvra::app::render_loop
