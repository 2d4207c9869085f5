// src/gpu/surface.h: presentation to a window. A Surface is made from an SDL window (created
// with SDL_WINDOW_VULKAN) or from any window system through a callback that makes the Vulkan
// surface; configured for a device, it hands out one swap-chain texture per frame and presents
// it. Configuration and presentation use the queue: where other threads submit too, callers
// serialise them with those submissions (the render loop's queue gate does). One thread at a
// time per surface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gpu/device.h"

struct SDL_Window;

namespace nuvra::gpu {

namespace detail {
struct SurfaceImpl;
}

enum class ColorSpace : std::uint8_t { SrgbNonlinear, ExtendedSrgbLinear, Hdr10St2084, Other };
enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };
std::string_view present_mode_name(PresentMode mode);

struct SurfaceFormat {
    Format format = Format::Undefined;
    ColorSpace color_space = ColorSpace::SrgbNonlinear;
    bool operator==(const SurfaceFormat&) const = default;
};

// What the surface offers on one adapter; formats the layer does not name are left out.
struct SurfaceCapabilities {
    std::vector<SurfaceFormat> formats;
    std::vector<PresentMode> present_modes;
    TextureUsage usages = TextureUsage::None;
    std::uint32_t min_image_count = 0;
    std::uint32_t max_image_count = 0;  // 0: no limit
    std::optional<Extent3D> current_size;
};

struct SurfaceConfig {
    std::string_view label = "surface";
    Format format = Format::Bgra8Unorm;
    ColorSpace color_space = ColorSpace::SrgbNonlinear;
    TextureUsage usage = TextureUsage::RenderTarget;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t desired_maximum_frame_latency = 2;  // swap-chain images beyond the shown one
};

enum class SurfaceStatus : std::uint8_t {
    Ok,
    Suboptimal,  // usable, but configure again soon (the window changed)
    Outdated,    // configure again before the next frame
    Timeout,
    Lost,        // the surface or the device is gone
};

// One acquired swap-chain picture; draw into `view`, then present it.
struct SurfaceFrame {
    SurfaceStatus status = SurfaceStatus::Outdated;
    Texture texture;
    TextureView view;
    std::uint32_t image_index = 0;
};

class Surface {
public:
    // Makes the Vulkan surface for the instance (passed as VkInstance); returns the VkSurfaceKHR.
    using NativeSurfaceFactory = std::function<Result<std::uint64_t>(void* vk_instance)>;

    Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    ~Surface();  // waits for the device's queue, then releases the swap chain and the surface

    // The instance must have been created with presentation on. `native_owner` keeps what the
    // surface presents through (a window-system connection) until the surface is gone.
    static Result<Surface> create(const Instance& instance, const NativeSurfaceFactory& factory,
                                  std::shared_ptr<void> native_owner = {});
    // On X11 the surface presents through an X connection of its own, so that presentation on
    // one thread never takes events off the connection the window's thread waits on.
    static Result<Surface> from_sdl_window(const Instance& instance, SDL_Window* window);

    SurfaceCapabilities capabilities(const Adapter& adapter) const;
    // (Re)creates the swap chain; waits for the queue to finish first. The format with its colour
    // space, the present mode and the usage must be offered; the size is clamped to the surface's.
    Result<void> configure(Device& device, const SurfaceConfig& config);
    const std::optional<SurfaceConfig>& config() const;
    // The next swap-chain picture; `status` says whether there is one.
    SurfaceFrame acquire(std::chrono::nanoseconds timeout = std::chrono::seconds(1));
    // Presents the frame's picture after all work submitted so far.
    SurfaceStatus present(SurfaceFrame frame);

private:
    friend struct detail::Access;
    std::unique_ptr<detail::SurfaceImpl> impl_;
};

// True when NUVRA_FORCE_8BIT_OUTPUT is exactly "1": HDR output is then not allowed when the
// surface format is chosen, so the window presents through an eight-bit format. The first call
// logs at info level "NUVRA_FORCE_8BIT_OUTPUT is set: the window presents through the eight-bit
// surface" when it is on; changing the variable later has no effect.
bool force_8bit_output();

}  // namespace nuvra::gpu
