#include "app/render_loop/presenter/device_failure.h"

#include <atomic>

#include "app/render_loop/presenter/adapter_choice.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::atomic<bool> g_device_lost{false};

// The GPU layer reads no memory budget at run time, so the verdict has nothing to judge by; the
// Vulkan driver gives no removal reason beside its message either.
VideoMemoryVerdict current_video_memory() { return describe_video_memory({}); }

}  // namespace

bool device_was_lost() { return g_device_lost.load(); }

std::string device_lost_report(std::string_view message, bool headset_in_use) {
    const VideoMemoryVerdict memory = current_video_memory();
    const std::string details = std::string(message) + memory.text;
    return i18n::tr_with_args(device_lost_text_key(memory.pressure, headset_in_use), {{"message", details}}).str();
}

void install_device_failure_handlers(gpu::Device& device, native::shell::SharedWindowState& state) {
    device.set_uncaptured_error_handler([](const gpu::GpuError& error) {
        std::string text = gpu::describe_gpu_error(error);
        if (error.kind == gpu::GpuErrorKind::OutOfMemory) text += current_video_memory().text;
        NUVRA_LOG_ERROR(kLogTarget, "GPU error: {}", text);
        native::fatal_error::report_fatal_error("GPU error: " + text);
    });
    device.set_device_lost_handler([&state](std::string_view message) {
        g_device_lost = true;
        const VideoMemoryVerdict memory = current_video_memory();
        NUVRA_LOG_ERROR(kLogTarget, "GPU device lost: reason=Unknown message={}{}", message, memory.text);
        native::fatal_error::report_fatal_error(device_lost_report(message, state.render.headset_in_use));
    });
}

}  // namespace nuvra::app::render_loop::presenter
