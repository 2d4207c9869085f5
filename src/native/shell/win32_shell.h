// Win32Shell: the render loop's handle on its window. Operations that must run on the window's
// thread post a private message (AppMessage) and return at once; the others ask the window
// layer's thread-safe facts or the system directly. No operation waits for the window thread.
// Made by `create_render_window`; shared by the render loop and its helpers; render thread
// unless noted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "native/display/outputs.h"

struct SDL_Window;

namespace nuvra::native::shell {

// The render loop's precise frame sleeper. One thread at a time.
class FrameTimer {
public:
    virtual ~FrameTimer() = default;
    // Returns once `seconds` + `nanoseconds` have passed.
    virtual void sleep(std::uint64_t seconds, std::uint32_t nanoseconds) = 0;
};

struct CursorPosition {
    std::int32_t screen_x = 0, screen_y = 0;  // the pointer on the desktop
    float offset_x = 0, offset_y = 0;         // relative to the client area's origin
    float client_width = 1, client_height = 1;  // each at least 1
};

// What the window's display says about its colour (from its monitor's EDID on this platform).
struct Chromaticity {
    float x = 0, y = 0;
};
struct DisplayPrimaries {
    std::optional<Chromaticity> red, green, blue, white;
};
struct DisplayColourReport {
    enum class Luminance : std::uint8_t { Absent, Present, Unreliable };
    Luminance luminance = Luminance::Absent;
    float peak_nits = 0;                       // with `luminance` Present
    std::optional<float> full_frame_nits, black_nits, sdr_white_nits;
    std::optional<float> headroom;             // peak / SDR white when the display states it
    std::optional<DisplayPrimaries> primaries;
    std::optional<std::uint8_t> bits_per_colour;
    std::optional<bool> hdr_capable;           // none: the display gave no answer
};

// Dropping it ends the system dialog's bracket (see `begin_system_dialog`).
class SystemDialogGuard {
public:
    SystemDialogGuard() = default;
};

class Win32Shell {
public:
    virtual ~Win32Shell() = default;

    // The window to make the GPU surface from; valid until the render thread has ended.
    virtual SDL_Window* window_handles() const = 0;
    virtual void toggle_fullscreen() = 0;             // posts ToggleFullscreen
    virtual void wake() = 0;                          // posts WM_NULL
    virtual float dpi_scale() const = 0;              // window DPI / 96; 1.0 when unknown
    // The client size in pixels, each side at least 2.
    virtual std::pair<std::uint32_t, std::uint32_t> query_client_size() const = 0;
    virtual std::chrono::nanoseconds double_click_time() const = 0;
    virtual void raise_render_priority() = 0;
    virtual std::unique_ptr<FrameTimer> create_frame_timer() = 0;
    virtual std::vector<display::OutputDescription> describe_outputs() const = 0;
    virtual std::uint32_t display_generation() const = 0;  // changes on every display change
    // The refresh rate of the window's display, asked again only when the display or the
    // display configuration changed; 60 when unknown.
    virtual float refresh_rate_hz() = 0;
    // The colour description of the window's display; none when the display gives none. Asked
    // again only when the display or the display configuration changed.
    virtual std::optional<DisplayColourReport> display_colour() = 0;
    virtual void request_fullscreen_switch() = 0;   // posts FullscreenRequest, wParam 0 (toggle)
    virtual void request_fullscreen() = 0;          // posts FullscreenRequest, wParam 1 (enter)
    virtual void reapply_fullscreen() = 0;          // posts ReapplyFullscreen
    virtual void reregister_hotkeys() = 0;          // posts RegisterHotkeys
    virtual void unregister_hotkeys() = 0;          // posts UnregisterHotkeys
    // Posts TaskbarProgress: `state` 1 indeterminate, 2 `per_mille`, 3 attention, 0 none.
    virtual void set_taskbar_progress(std::uint8_t state, std::int64_t per_mille) = 0;
    // Where text is being edited (client pixels x, y, width, height), or none; posts TypingChanged
    // when typing starts or stops.
    virtual void set_ime_area(const std::optional<std::array<float, 4>>& area) = 0;
    virtual void mark_gpu_answered() = 0;
    virtual std::optional<CursorPosition> cursor_position() const = 0;
    // Called before a system dialog opens; leaves a frame-packed Katanga fullscreen first.
    virtual SystemDialogGuard begin_system_dialog() = 0;
};

}  // namespace nuvra::native::shell
