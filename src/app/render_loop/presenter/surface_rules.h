// The window surface's rules, as pure decisions: what an acquisition's status means for the
// frame (draw, configure again, drop the frame, or wait while the window is hidden), when a new
// client size reconfigures the surface, and the running figures of the acquisition time.
// Render thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvra::app::render_loop::presenter {

// What asking for the next swap-chain picture gave. Occluded stands for a window that shows
// nothing (minimised): the loop does not ask the surface then.
enum class AcquireStatus : std::uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, OutOfMemory };
std::string_view acquire_status_name(AcquireStatus status);

enum class AcquireAction : std::uint8_t {
    Draw,                // draw into the picture and present it
    ReconfigureAndSkip,  // give the picture back unpresented, configure again, draw nothing
    WarnAndSkip,         // log "surface status: {name}", draw nothing
    HiddenSleep,         // sleep one display period, draw nothing
};

struct AcquireDecision {
    AcquireAction action = AcquireAction::Draw;
    bool log_visible_again = false;  // "surface visible again", once per change
    bool log_hidden = false;         // "surface hidden: drawing waits until the window shows", once per change
};

// `surface_hidden` is the loop's state: set from the first occluded answer until the next success.
AcquireDecision decide_acquisition(AcquireStatus status, bool& surface_hidden);

// The running figures of the acquisition time: the mean starts at the first time, then moves by a
// tenth; the spread follows the squared distance from the new mean; the count stops at 20.
struct AcquireStats {
    float mean_ms = 0, spread_ms = 0;
    std::uint32_t samples = 0;
};
AcquireStats next_acquire_stats(const AcquireStats& stats, float time_ms);

// The size to configure the surface to, when the client size asks for a new one. A zero size
// (minimised) never does. While the headset session runs, a new size must rest for 120 ms first;
// `pending` keeps that size and when it was first seen.
struct PendingSize {
    std::uint32_t width = 0, height = 0;
    std::chrono::steady_clock::time_point since{};
};
struct Size2 {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Size2&) const = default;
};
std::optional<Size2> resize_wanted(Size2 client, Size2 configured, bool headset_running,
                                   std::optional<PendingSize>& pending, std::chrono::steady_clock::time_point now);

}  // namespace nuvra::app::render_loop::presenter
