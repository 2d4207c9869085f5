#include "app/render_loop/internal/gpu_setup.h"

#include <algorithm>

#include <fmt/core.h>

#include "app/render_loop/internal/adapter_choice.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/stalled_start.h"
#include "platform/sysinfo/sysinfo.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
namespace sysinfo = platform::sysinfo;

sysinfo::DeviceKind device_kind(gpu::AdapterKind kind) {
    switch (kind) {
        case gpu::AdapterKind::Integrated: return sysinfo::DeviceKind::IntegratedGpu;
        case gpu::AdapterKind::Discrete: return sysinfo::DeviceKind::DiscreteGpu;
        case gpu::AdapterKind::Virtual: return sysinfo::DeviceKind::VirtualGpu;
        case gpu::AdapterKind::Cpu: return sysinfo::DeviceKind::Cpu;
        case gpu::AdapterKind::Other: return sysinfo::DeviceKind::Other;
    }
    return sysinfo::DeviceKind::Other;
}

// The adapter list of the failure report, from the instance already open (no second one).
class InstanceDeviceSource final : public sysinfo::GraphicsDeviceSource {
public:
    explicit InstanceDeviceSource(const gpu::Instance& instance) : instance_(instance) {}
    std::vector<sysinfo::GraphicsDevice> devices() const override {
        std::vector<sysinfo::GraphicsDevice> devices;
        for (const gpu::Adapter& adapter : instance_.adapters()) {
            const gpu::AdapterInfo& info = adapter.info();
            sysinfo::GraphicsDevice device{.name = info.name, .vendor_id = info.vendor_id, .device_id = info.device_id,
                                           .kind = device_kind(info.kind), .uuid = info.device_uuid};
            for (const gpu::MemoryHeap& heap : info.memory_heaps) {
                const bool dedicated = heap.is_device_local && info.kind != gpu::AdapterKind::Integrated;
                (dedicated ? device.dedicated_video_memory : device.shared_system_memory) += heap.size_bytes;
            }
            device.driver_text = info.driver + (info.driver_info.empty() ? "" : " " + info.driver_info);
            devices.push_back(std::move(device));
        }
        return devices;
    }

private:
    const gpu::Instance& instance_;
};

std::string renderer_line(const gpu::AdapterInfo& info) {
    return fmt::format("{} ({}, {}) | driver {} {}", info.name, info.backend, gpu::adapter_kind_name(info.kind),
                       info.driver, info.driver_info);
}

void record_failure_facts(const gpu::Instance& instance, const gpu::Adapter& adapter,
                          const std::vector<AdapterCandidate>& candidates, std::size_t picked) {
    native::fatal_error::set_stall_adapters(adapter.info().name, other_adapter_names(candidates, picked));
    native::fatal_error::MachineFacts facts;
    facts.os_text = sysinfo::os_description_text(sysinfo::os_description());
    facts.cpu = sysinfo::cpu_description();
    facts.memory_bytes = sysinfo::total_memory_bytes();
    facts.renderer_line = renderer_line(adapter.info());
    facts.adapters = sysinfo::collect_system_info(InstanceDeviceSource(instance), adapter.info().device_uuid);
    native::fatal_error::set_fatal_machine_summary(native::fatal_error::format_machine_summary(facts));
}

gpu::SurfaceFormat pick_format(const gpu::SurfaceCapabilities& caps) {
    // Eight-bit UNORM keeps the cleared bytes exactly as given (no sRGB encoding on the way out).
    for (const gpu::Format wanted : {gpu::Format::Bgra8Unorm, gpu::Format::Rgba8Unorm})
        for (const gpu::SurfaceFormat& format : caps.formats)
            if (format.format == wanted && format.color_space == gpu::ColorSpace::SrgbNonlinear) return format;
    return caps.formats.empty() ? gpu::SurfaceFormat{} : caps.formats.front();
}

std::optional<std::string> preferred_adapter(const settings::SettingsSnapshot& settings) {
    if (const auto& restart = native::fatal_error::restart_request_from_env()) return restart->adapter;
    return settings.capture.preferred_gpu_adapter;
}

}  // namespace

Result<std::unique_ptr<GpuSetup>> set_up_gpu(SDL_Window* window, const settings::SettingsSnapshot& settings) {
    auto setup = std::make_unique<GpuSetup>();
    auto instance = gpu::Instance::create({.presentation = true});
    if (!instance) return fail(instance.error().kind, "GPU instance: " + instance.error().text());
    setup->instance = std::move(*instance);
    auto surface = gpu::Surface::from_sdl_window(setup->instance, window);
    if (!surface) return fail(surface.error().kind, "window surface: " + surface.error().text());
    setup->surface = std::move(*surface);

    const auto& adapters = setup->instance.adapters();
    std::vector<AdapterCandidate> candidates;
    for (const gpu::Adapter& adapter : adapters)
        candidates.push_back({adapter.info().name, adapter.info().kind, adapter.can_present(setup->surface)});
    const auto picked = choose_adapter(candidates, preferred_adapter(settings));
    if (!picked) return fail(ErrorKind::Unsupported, "no graphics adapter can present to the window");
    const gpu::Adapter& adapter = adapters[*picked];
    NUVRA_LOG_INFO_F(kLogTarget, ({{"adapter", adapter.info().name}, {"kind", gpu::adapter_kind_name(adapter.info().kind)}}),
                     "render loop: graphics adapter chosen");
    record_failure_facts(setup->instance, adapter, candidates, *picked);

    auto device = adapter.request_device({.label = "nuvra-main"});
    if (!device) return fail(device.error().kind, "GPU device: " + device.error().text());
    setup->device = std::move(*device);
    setup->device.set_device_lost_handler([loss = setup->loss](std::string_view reason) {
        std::lock_guard lock(loss->mutex);
        loss->reason = std::string(reason);
    });
    setup->queue = queue_gate::GatedQueue(setup->device.queue());
    setup->format = pick_format(setup->surface.capabilities(adapter));
    if (setup->format.format == gpu::Format::Undefined)
        return fail(ErrorKind::Unsupported, "the window offers no surface format");
    return setup;
}

}  // namespace nuvra::app::render_loop::internal
