// Presentation through a real window: an SDL window on a private Xvfb display, a swap chain on
// the CPU Vulkan device, frames cleared to a colour and presented, checked on the screen.
#include <SDL.h>

#include "gpu/surface.h"
#include "gpu_fixture.h"
#include "support/xvfb_session.h"

namespace nuvra::gpu::test {
namespace {

constexpr const char* kTitle = "nuvra-surface-test";

struct SdlWindow {
    SDL_Window* window = nullptr;
    SdlWindow(int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow(kTitle, 0, 0, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    }
    ~SdlWindow() {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// Clears the next swap-chain picture to `colour` and presents it.
SurfaceStatus present_colour(Device& device, Surface& surface, Color colour) {
    SurfaceFrame frame = surface.acquire();
    if (frame.status != SurfaceStatus::Ok && frame.status != SurfaceStatus::Suboptimal) return frame.status;
    auto encoder = value(device.create_command_encoder({.label = "surface-clear"}));
    const RenderPassColorAttachment targets[] = {{.view = &frame.view, .clear_value = colour}};
    encoder.begin_render_pass({.label = "clear-pass", .color_attachments = targets}).end();
    device.queue().submit(value(encoder.finish()));
    return surface.present(std::move(frame));
}

// Polls the screen until the window's centre shows `expected`.
bool screen_shows(nuvra::test::XvfbSession& xvfb, nuvra::test::Rgb expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        SDL_PumpEvents();
        if (auto window = xvfb.wait_for_window(kTitle, std::chrono::milliseconds(200))) {
            const auto shot = xvfb.screenshot();
            const auto pixel = shot.at(window->x + window->width / 2, window->y + window->height / 2);
            if (pixel.r == expected.r && pixel.g == expected.g && pixel.b == expected.b) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SurfaceTest, PresentsClearedFramesToAWindowAndReconfigures) {
    log::init_logging();
    nuvra::test::XvfbSession xvfb(640, 480);
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display_name().c_str(), 1);
    SdlWindow sdl(160, 120);
    ASSERT_NE(sdl.window, nullptr) << SDL_GetError();

    auto instance = value(Instance::create({.presentation = true}));
    auto surface = value(Surface::from_sdl_window(instance, sdl.window));
    const Adapter* cpu = nullptr;
    for (const Adapter& a : instance.adapters())
        if (a.info().kind == AdapterKind::Cpu) cpu = &a;
    ASSERT_NE(cpu, nullptr);
    ASSERT_TRUE(cpu->can_present(surface));
    const SurfaceCapabilities caps = cpu->can_present(surface) ? surface.capabilities(*cpu) : SurfaceCapabilities{};
    const SurfaceFormat bgra{Format::Bgra8Unorm, ColorSpace::SrgbNonlinear};
    ASSERT_NE(std::find(caps.formats.begin(), caps.formats.end(), bgra), caps.formats.end());
    ASSERT_NE(std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Fifo), caps.present_modes.end());

    Device device = value(cpu->request_device());
    ASSERT_TRUE(surface.configure(device, {.format = Format::Bgra8Unorm, .width = 160, .height = 120}));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(present_colour(device, surface, {30 / 255.0, 58 / 255.0, 95 / 255.0, 1}), SurfaceStatus::Ok);
    EXPECT_TRUE(screen_shows(xvfb, {30, 58, 95}));

    SDL_SetWindowSize(sdl.window, 200, 100);
    const PresentMode other = std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Immediate) !=
                                      caps.present_modes.end() ? PresentMode::Immediate : PresentMode::Fifo;
    ASSERT_TRUE(surface.configure(device, {.format = Format::Bgra8Unorm, .width = 200, .height = 100, .present_mode = other}));
    EXPECT_EQ(surface.config()->width, 200u);
    for (int i = 0; i < 2; ++i) present_colour(device, surface, {1, 128 / 255.0, 0, 1});
    EXPECT_TRUE(screen_shows(xvfb, {255, 128, 0}));

    // A picture acquired and dropped unpresented (the window changed under it): configuring again
    // and drawing on must work; the dropped picture's wait goes out before its semaphore goes.
    {
        SurfaceFrame dropped = surface.acquire();
        ASSERT_TRUE(dropped.status == SurfaceStatus::Ok || dropped.status == SurfaceStatus::Suboptimal);
    }
    ASSERT_TRUE(surface.configure(device, {.format = Format::Bgra8Unorm, .width = 200, .height = 100}));
    ASSERT_EQ(present_colour(device, surface, {0, 1, 0, 1}), SurfaceStatus::Ok);
    EXPECT_TRUE(screen_shows(xvfb, {0, 255, 0}));

    // A mode the surface does not offer is refused with its name.
    device.push_error_scope(ErrorFilter::Validation);
    auto refused = surface.configure(device, {.format = Format::Rgba32Float, .width = 200, .height = 100});
    device.pop_error_scope();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("format Rgba32Float"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace nuvra::gpu::test
