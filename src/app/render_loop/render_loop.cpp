#include "app/render_loop/render_loop.h"

#include <chrono>

#include <fmt/core.h>

#include "app/render_loop/control/frame_control.h"
#include "app/render_loop/internal/gpu_setup.h"
#include "app/render_loop/internal/input_edges.h"
#include "launch/launch.h"
#include "logging/logging.h"
#include "settings/writer.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop {
namespace {

using Clock = std::chrono::steady_clock;
using native::shell::SharedWindowState;
using native::shell::Win32Shell;

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr auto kPollInterval = std::chrono::milliseconds(8);
// An unchanged picture is presented again this often, so that a window uncovered on a desktop
// without a compositor shows it again.
constexpr auto kRepresentInterval = std::chrono::milliseconds(250);

std::uint32_t chord_of(const settings::HotkeyBinding& binding) {
    return (binding.ctrl ? 1u : 0u) | (binding.shift ? 2u : 0u) | (binding.alt ? 4u : 0u) | (binding.win ? 8u : 0u) |
           (static_cast<std::uint32_t>(binding.key) << 4);
}

// The settings the window side reads, mirrored into the shared state.
void mirror_settings(const settings::SettingsSnapshot& settings, SharedWindowState& state, Win32Shell& shell) {
    state.output.output_mode = settings.display.output_mode_windowed;
    state.output.fullscreen_output_mode =
        settings.display.output_mode_fullscreen.value_or(settings.display.output_mode_windowed);
    {
        std::lock_guard lock(state.output.monitor_mutex);
        state.output.fullscreen_monitor = settings.display.fullscreen_monitor;
    }
    state.hotkeys.overlay_hotkey = chord_of(settings.input.overlay_hotkey);
    state.hotkeys.diagnostics_hotkey = chord_of(settings.input.diagnostics_hotkey);
    shell.reregister_hotkeys();
}

// What arrived for the render side since the last frame.
void take_requests(SharedWindowState& state, ui::toasts::ToastList& toast_list) {
    if (launch::take_hide_ui_at_start()) {
        state.ui.ui_hidden = true;
        NUVRA_LOG_INFO(kLogTarget, "the user interface starts hidden");
    }
    for (const native::shell::OpenRequest& request : state.inbox.take_all()) {
        std::string entries;
        for (const auto& entry : request.entries) entries += (entries.empty() ? "" : ", ") + entry.text;
        NUVRA_LOG_INFO_F(kLogTarget,
                         ({{"entries", entries}, {"placement", static_cast<int>(request.placement)}, {"link", request.is_link}}),
                         "open request taken");
    }
    std::vector<ui::toasts::QueuedToast> queued;
    state.toast_queue.drain_into(queued);
    for (const auto& toast : queued) NUVRA_LOG_DEBUG_F(kLogTarget, ({{"id", toast.id}}), "toast: {}", toast.text);
    for (auto& toast : queued) {
        toast_list.push({.text = std::move(toast.text), .detail = std::move(toast.detail), .id = toast.id,
                         .kind = toast.kind, .duration = ui::toasts::toast_duration(toast.kind), .urgent = toast.urgent},
                        Clock::now());
    }
}

// At the end the settings as they stand go to the writer, with the window's last windowed
// placement when it is known: a change the autosave had not sent yet is kept too. The writer
// writes only keys that changed since its last save.
void save_at_close(const settings::SettingsSnapshot& current, const SharedWindowState& state,
                   settings::SettingsWriter* writer) {
    if (!writer) return;
    settings::SettingsSnapshot updated = current;
    if (state.window.window_placement_known) {
        auto& placement = updated.interface;
        const std::uint64_t position = state.window.window_position, extent = state.window.window_extent;
        placement.window_x = native::shell::unpack_x(position);
        placement.window_y = native::shell::unpack_y(position);
        placement.window_w = native::shell::unpack_x(extent);
        placement.window_h = native::shell::unpack_y(extent);
        placement.window_maximized = state.window.window_maximized;
    }
    writer->send(std::move(updated));
}

class Presenter {
public:
    Presenter(internal::GpuSetup& gpu, ClearColour colour) : gpu_(gpu), colour_(colour) {}

    // Presents the empty picture at `width` x `height`, configuring the surface when the size
    // changed. An error only when the surface or the device is lost.
    Result<bool> present(std::uint32_t width, std::uint32_t height);

private:
    internal::GpuSetup& gpu_;
    ClearColour colour_;
    std::uint32_t width_ = 0, height_ = 0;
    bool needs_configure_ = true;
};

Result<bool> Presenter::present(std::uint32_t width, std::uint32_t height) {
    if (needs_configure_ || width != width_ || height != height_) {
        auto configured = gpu_.queue.configure(gpu_.surface, gpu_.device, {.label = "window",
                                                                           .format = gpu_.format.format,
                                                                           .color_space = gpu_.format.color_space,
                                                                           .width = width,
                                                                           .height = height});
        if (!configured) return std::unexpected(configured.error());
        width_ = width;
        height_ = height;
        needs_configure_ = false;
    }
    gpu::SurfaceFrame frame = gpu_.surface.acquire();
    if (frame.status == gpu::SurfaceStatus::Lost) return fail(ErrorKind::Io, "the window's surface was lost");
    if (frame.status != gpu::SurfaceStatus::Ok && frame.status != gpu::SurfaceStatus::Suboptimal) {
        needs_configure_ = true;
        return false;
    }
    auto encoder = gpu_.device.create_command_encoder({.label = "empty-window"});
    if (!encoder) return std::unexpected(encoder.error());
    const gpu::RenderPassColorAttachment targets[] = {
        {.view = &frame.view, .clear_value = {colour_.r / 255.0, colour_.g / 255.0, colour_.b / 255.0, 1.0}}};
    encoder->begin_render_pass({.label = "clear", .color_attachments = targets}).end();
    auto commands = encoder->finish();
    if (!commands) return std::unexpected(commands.error());
    gpu_.queue.submit(std::move(*commands));
    const bool suboptimal = frame.status == gpu::SurfaceStatus::Suboptimal;
    const gpu::SurfaceStatus status = gpu_.queue.present(gpu_.surface, std::move(frame));
    if (status == gpu::SurfaceStatus::Lost) return fail(ErrorKind::Io, "the window's surface was lost");
    needs_configure_ = suboptimal || status != gpu::SurfaceStatus::Ok;
    return status == gpu::SurfaceStatus::Ok || status == gpu::SurfaceStatus::Suboptimal;
}

std::optional<std::string> device_loss(const internal::GpuSetup& gpu) {
    std::lock_guard lock(gpu.loss->mutex);
    return gpu.loss->reason;
}

}  // namespace

Result<void> run(native::shell::RenderThreadStart start) {
    Win32Shell& shell = *start.shell;
    SharedWindowState& state = *start.state;
    shell.raise_render_priority();
    const std::unique_ptr<native::shell::FrameTimer> timer = shell.create_frame_timer();
    auto gpu = internal::set_up_gpu(shell.window_handles(), start.settings);
    if (!gpu) return std::unexpected(gpu.error());
    mirror_settings(start.settings, state, shell);
    if (launch::take_start_fullscreen()) shell.request_fullscreen();

    control::FrameControl control(state, start.settings);
    std::optional<settings::SettingsWriter> writer = settings::start_settings_writer(start.settings);
    Presenter presenter(**gpu, ClearColour{});
    ui::toasts::ToastList toast_list;
    // Compared with a fresh record, so that input that came before the first frame is reported too.
    internal::InputSnapshot seen = internal::snapshot_input(SharedWindowState{});
    std::uint32_t presented_requests = state.window.resize_requests.load() - 1;  // forces the first frame
    Clock::time_point last_present{};
    bool answered = false;
    while (!state.window.closing) {
        if (auto lost = device_loss(**gpu)) return fail(ErrorKind::Io, "the graphics device was lost: " + *lost);
        take_requests(state, toast_list);
        control.on_frame(Clock::now(), {}, writer ? &*writer : nullptr);
        const internal::InputSnapshot now = internal::snapshot_input(state);
        if (const std::string changes = internal::describe_input_changes(seen, now); !changes.empty())
            NUVRA_LOG_DEBUG(kLogTarget, "render loop saw input: {}", changes);
        seen = now;
        const std::uint32_t requests = state.window.resize_requests;
        if (!state.window.client_size_zero &&
            (requests != presented_requests || Clock::now() - last_present >= kRepresentInterval)) {
            const auto [width, height] = shell.query_client_size();
            auto presented = presenter.present(width, height);
            if (!presented) return std::unexpected(presented.error());
            if (*presented) {
                state.window.resize_presented = requests;
                presented_requests = requests;
                last_present = Clock::now();
                if (!std::exchange(answered, true)) {
                    shell.mark_gpu_answered();
                    NUVRA_LOG_INFO(kLogTarget, "render loop: first frame presented");
                }
            }
        }
        timer->sleep(0, static_cast<std::uint32_t>(std::chrono::nanoseconds(kPollInterval).count()));
    }
    NUVRA_LOG_DEBUG(kLogTarget, "render loop: the window is closing");
    save_at_close(control.settings(), state, writer ? &*writer : nullptr);
    if (writer) writer->stop();
    return {};
}

}  // namespace nuvra::app::render_loop
