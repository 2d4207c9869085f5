// The render loop's GPU: the instance, the device on the chosen adapter and the window's
// surface, with the facts the failure path and the stalled-start watchdog need recorded once the
// adapter is picked. Render thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/render_loop/queue_gate/queue_gate.h"
#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/surface.h"
#include "settings/snapshot.h"

struct SDL_Window;

namespace nuvra::app::render_loop::internal {

// Why the device was lost, once it was; shared with the device's handler.
struct DeviceLoss {
    std::mutex mutex;  // leaf lock, guards reason
    std::optional<std::string> reason;
};

// Members in this order, so that the surface goes before the device and the device before the
// instance.
struct GpuSetup {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Surface surface;
    queue_gate::GatedQueue queue;
    gpu::SurfaceFormat format;
    std::shared_ptr<DeviceLoss> loss = std::make_shared<DeviceLoss>();
};

// The adapter named by a restart on another adapter, else the setting `preferred_gpu_adapter`,
// else the best one that can present to `window`.
Result<std::unique_ptr<GpuSetup>> set_up_gpu(SDL_Window* window, const settings::SettingsSnapshot& settings);

}  // namespace nuvra::app::render_loop::internal
