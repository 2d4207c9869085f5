#include "app/render_loop/panel_windows/panel_windows.h"

#include <algorithm>
#include <cfloat>
#include <chrono>

#include "logging/logging.h"
#include "native/shell/panel_window.h"
#include "ui/baked/baked.h"
#include "ui/renderer/surface.h"

namespace nuvra::app::render_loop::panel_windows {
namespace {

using native::shell::PanelKind;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogTarget = "nuvra::app::render_loop::panel_window";

std::size_t index_of(PanelKind kind) { return static_cast<std::size_t>(kind); }
PanelKind kind_at(std::size_t i) { return static_cast<PanelKind>(i); }

// A panel is wanted in its window while it is open and set to its own window. Only the panels
// that this build draws are listed.
bool wanted_in_window(const native::shell::SharedWindowState& state, PanelKind kind) {
    const native::shell::PlayerControl& control = state.playback;
    if (!control.panel_in_window[index_of(kind)] || control.panel_windows_hidden) return false;
    switch (kind) {
        case PanelKind::Performance: return state.ui.p_panel_shown;
        default: return false;
    }
}

// The 8-bit format the panel's surface offers (BGRA first), and the present mode that never makes
// the render thread wait on the panel's refresh (mailbox, else immediate, else FIFO).
std::optional<gpu::SurfaceConfig> choose_config(const gpu::Surface& surface, const gpu::Adapter& adapter, Extent size,
                                                std::string_view name) {
    const gpu::SurfaceCapabilities caps = surface.capabilities(adapter);
    std::optional<gpu::Format> format;
    for (const gpu::Format wanted : {gpu::Format::Bgra8Unorm, gpu::Format::Rgba8Unorm})
        if (!format && std::any_of(caps.formats.begin(), caps.formats.end(), [&](const gpu::SurfaceFormat& f) {
                return f.format == wanted && f.color_space == gpu::ColorSpace::SrgbNonlinear;
            }))
            format = wanted;
    if (!format) {
        NUVRA_LOG_WARN(kLogTarget, "{} window surface offers no 8-bit format", name);
        return std::nullopt;
    }
    gpu::PresentMode mode = gpu::PresentMode::Fifo;
    for (const gpu::PresentMode wanted : {gpu::PresentMode::Immediate, gpu::PresentMode::Mailbox})
        if (std::find(caps.present_modes.begin(), caps.present_modes.end(), wanted) != caps.present_modes.end()) mode = wanted;
    return gpu::SurfaceConfig{.label = "panel-window-surface", .format = *format, .width = std::max(size.width, 1u),
                              .height = std::max(size.height, 1u), .present_mode = mode};
}

std::optional<PanelWindow> open_window(PanelKind kind, presenter::GpuSetup& gpu, native::shell::Win32Shell& shell,
                                       native::shell::SharedWindowState& state, const std::shared_ptr<ui::text::FontSet>& fonts) {
    const std::string_view name = native::shell::panel_kind_name(kind);
    auto handle = shell.open_panel_window(kind);
    if (!handle) return std::nullopt;
    auto surface = gpu::Surface::from_sdl_window(gpu.instance, handle->window_handle());
    if (!surface) {
        NUVRA_LOG_WARN(kLogTarget, "{} window surface: {}", name, surface.error().text());
        return std::nullopt;
    }
    const Extent size = state.panel_windows[index_of(kind)].client_size;
    const auto config = choose_config(*surface, gpu.instance.adapters()[gpu.adapter_index], size, name);
    if (!config) return std::nullopt;
    if (auto configured = gpu.queue.configure(*surface, gpu.device, *config); !configured) {
        NUVRA_LOG_WARN(kLogTarget, "{} window surface: {}", name, configured.error().text());
        return std::nullopt;
    }
    auto icons = ui::baked::icon_atlas_build();
    if (!icons) {
        NUVRA_LOG_WARN(kLogTarget, "{} window renderer: {}", name, icons.error().text());
        return std::nullopt;
    }
    auto renderer = ui::UiRenderer::create(gpu.device, gpu.queue, {.format = config->format}, *icons);
    if (!renderer) {
        NUVRA_LOG_WARN(kLogTarget, "{} window renderer: {}", name, renderer.error().text());
        return std::nullopt;
    }
    PanelWindow window{.kind = kind, .handle = std::move(handle), .surface = std::move(*surface), .config = *config,
                       .renderer = std::move(*renderer), .configured = size};
    window.context.fonts = fonts;
    NUVRA_LOG_INFO(kLogTarget, "{} window open: {}x{} {} {}", name, config->width, config->height,
                   config->format == gpu::Format::Bgra8Unorm ? "Bgra8Unorm" : "Rgba8Unorm",
                   gpu::present_mode_name(config->present_mode));
    return window;
}

// The window's UI frame: its size (the surface follows a resize), its pointer and its wheel.
void begin_frame(PanelWindow& window, native::shell::PanelWindowBlock& block, Clock::time_point now) {
    const Extent size = block.client_size;
    if (size.width > 0 && size.height > 0 && (size.width != window.configured.width || size.height != window.configured.height)) {
        window.configured = size;
        window.configure_pending = true;
    }
    const float scale = std::max(block.dpi_scale.load(), FLT_MIN);
    const float logical_height = static_cast<float>(std::max(window.configured.height, 1u)) / (scale * 1.125f);
    ui::ui_frame_begin(window.context, now, std::max(window.configured.width, 1u), std::max(window.configured.height, 1u),
                       logical_height);
    const Point p = block.pointer_position;
    const float k = window.context.scale > 0 ? window.context.scale : 1.0f;
    ui_layer::fill_pointer_slot(window.context, window.pointer,
                                {.is_inside = block.pointer_inside,
                                 .x = static_cast<std::int32_t>(static_cast<float>(p.x) / k),
                                 .y = static_cast<std::int32_t>(static_cast<float>(p.y) / k),
                                 .presses = block.left_down_count,
                                 .releases = block.left_up_count});
    if (const std::int32_t wheel = block.wheel_delta.exchange(0); wheel != 0)
        window.context.wheel_delta = ui_layer::wheel_notches(wheel);
}

void draw_window(PanelWindow& window, presenter::GpuSetup& gpu) {
    const std::string_view name = native::shell::panel_kind_name(window.kind);
    if (window.configure_pending) {
        window.config.width = window.configured.width;
        window.config.height = window.configured.height;
        if (auto configured = gpu.queue.configure(window.surface, gpu.device, window.config); !configured)
            NUVRA_LOG_DEBUG(kLogTarget, "{} window surface: {}", name, configured.error().text());
        window.configure_pending = false;
    }
    gpu::SurfaceFrame frame = window.surface.acquire(std::chrono::milliseconds(0));
    const bool drawable = frame.status == gpu::SurfaceStatus::Ok;
    auto prepared = ui::prepare_ui_draw(*window.renderer, window.context, gpu.device, gpu.queue, 0, 0, false, 0, 0, 0);
    if (!drawable) {
        if (frame.status == gpu::SurfaceStatus::Outdated || frame.status == gpu::SurfaceStatus::Lost)
            window.configure_pending = true;
        NUVRA_LOG_DEBUG(kLogTarget, "{} window surface: not drawn this frame", name);
        ui::ui_text_trim(*window.renderer, window.context);
        return;
    }
    auto encoder = gpu.device.create_command_encoder({.label = "panel-window-ui"});
    if (!encoder) return;
    const gpu::RenderPassColorAttachment clear[] = {
        {.view = &frame.view, .clear_value = {10.0 / 255, 10.0 / 255, 14.0 / 255, 1}}};
    encoder->begin_render_pass({.label = "panel-window-clear", .color_attachments = clear}).end();
    if (prepared && *prepared && ui::ui_has_drawing(*window.renderer)) ui::ui_eye_pass(*window.renderer, *encoder, frame.view, 0);
    ui::ui_text_trim(*window.renderer, window.context);
    auto commands = encoder->finish();
    if (!commands) return;
    gpu.queue.submit(std::move(*commands));
    const gpu::SurfaceStatus presented = gpu.queue.present(window.surface, std::move(frame));
    if (presented == gpu::SurfaceStatus::Outdated || presented == gpu::SurfaceStatus::Lost) window.configure_pending = true;
}

}  // namespace

ui::UiContext* panel_context(PanelWindows* windows, PanelKind kind) {
    if (!windows) return nullptr;
    auto& slot = windows->slots[index_of(kind)];
    return slot ? &slot->context : nullptr;
}

void follow_panel_windows(PanelWindows& windows, presenter::GpuSetup* gpu, native::shell::Win32Shell& shell,
                          native::shell::SharedWindowState& state, const std::shared_ptr<ui::text::FontSet>& fonts) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < windows.slots.size(); ++i) {
        const PanelKind kind = kind_at(i);
        auto& slot = windows.slots[i];
        native::shell::PanelWindowBlock& block = state.panel_windows[i];
        if (slot && block.close_requested.exchange(false)) {
            // The window's close button docks the panel back into the main window.
            state.playback.panel_in_window[i] = false;
            NUVRA_LOG_INFO(kLogTarget, "{} window closed by the user; the panel goes back into the main window",
                           native::shell::panel_kind_name(kind));
        }
        const bool wanted = gpu && wanted_in_window(state, kind);
        if (!wanted) {
            windows.refused[i] = false;
            if (slot) slot.reset();  // the surface goes before the window (member order)
            continue;
        }
        if (!slot && !windows.refused[i]) {
            slot = open_window(kind, *gpu, shell, state, fonts);
            windows.refused[i] = !slot;
        }
        if (slot) begin_frame(*slot, block, now);
    }
}

void draw_panel_windows(PanelWindows& windows, presenter::GpuSetup* gpu) {
    if (!gpu) return;
    for (auto& slot : windows.slots)
        if (slot) draw_window(*slot, *gpu);
}

void close_panel_windows(PanelWindows& windows) {
    for (auto& slot : windows.slots) slot.reset();
}

}  // namespace nuvra::app::render_loop::panel_windows
