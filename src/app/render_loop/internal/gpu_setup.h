// The render loop's GPU from start to teardown: the instance, the window's surface, the adapter
// choice and the device "nuvra-main" on it with its gated queue and failure handlers, then the
// display's colour facts and the surface's format and first configuration. Render thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/render_loop/internal/display_colour.h"
#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"
#include "gpu/stage_timer.h"
#include "gpu/surface.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "settings/snapshot.h"

namespace nuvra::app::render_loop::internal {

// Members in this order, so that the surface goes before the device and the device before the
// instance.
struct GpuSetup {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Surface surface;
    gpu::queue_gate::GatedQueue queue;
    std::size_t adapter_index = 0;
    SurfaceChoice surface_choice;
    DisplayColourFacts display_colour;
    bool surface_copyable = false;  // the swap-chain pictures can be copied from
    bool configure_failing = false;  // the last configuration failed (logged once per change)
    gpu::GpuStageTimer stage_timer;  // the window frame's GPU pass times (unavailable without timestamps)
};

// Instance, surface, adapter choice and device (with its uncaptured-error and device-lost
// handlers, which end the program through the failure report). Publishes the picker's adapter
// lists into the shared state and the chosen card to the failure path. `settings`' persisted
// software pick is dropped when it names a processor adapter.
Result<std::unique_ptr<GpuSetup>> create_gpu(native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                                             settings::SettingsSnapshot& settings);

// The display's colour facts and the surface's format, logged, and the first configuration at
// the window's size. Fails only when the surface offers no format.
Result<void> set_up_surface(GpuSetup& gpu, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                            std::uint32_t width, std::uint32_t height);

// Configures the surface to `width` x `height` with the chosen format under the queue gate. A
// failure (the window already gone, a driver refusal) is caught and logged, not fatal: false,
// and the caller tries again on a later frame.
bool configure_surface(GpuSetup& gpu, std::uint32_t width, std::uint32_t height);

}  // namespace nuvra::app::render_loop::internal
