#include "app/render_loop/internal/gpu_setup.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/render_loop/internal/adapter_choice.h"
#include "app/render_loop/internal/device_failure.h"
#include "gpu/display_color.h"
#include "i18n/i18n.h"
#include "launch/launch.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/stalled_start.h"
#include "platform/sysinfo/sysinfo.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr std::string_view kBackends = "Vulkan";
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

// Memory the card has for itself: its device-local heaps, unless it shares system memory.
std::uint64_t dedicated_memory_bytes(const gpu::AdapterInfo& info) {
    if (info.kind == gpu::AdapterKind::Integrated || info.kind == gpu::AdapterKind::Cpu) return 0;
    std::uint64_t bytes = 0;
    for (const gpu::MemoryHeap& heap : info.memory_heaps)
        if (heap.is_device_local) bytes += heap.size_bytes;
    return bytes;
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

std::vector<AdapterCandidate> candidates_of(const gpu::Instance& instance, const gpu::Surface& surface) {
    std::vector<AdapterCandidate> candidates;
    for (const gpu::Adapter& adapter : instance.adapters()) {
        const gpu::AdapterInfo& info = adapter.info();
        candidates.push_back({info.name, info.kind, info.vendor_id, info.device_id, adapter.can_present(surface)});
    }
    return candidates;
}

void publish_picker_list(native::shell::SharedWindowState& state, std::vector<std::string> names) {
    NUVRA_LOG_INFO(kLogTarget, "enumerated {} {} hardware adapter(s) (picker-visible, deduplicated): {}", names.size(),
                   kBackends, fmt::format("{}", fmt::join(names, ", ")));
    state.render.gpu_adapter_names.set(std::move(names));
}

void resolve_auto_adapter(native::shell::SharedWindowState& state, const std::string& name) {
    NUVRA_LOG_INFO(kLogTarget, "adapter: Auto resolves to '{}'", name);
    state.render.auto_gpu_adapter_name.set(name);
}

void push_toast_text(native::shell::SharedWindowState& state, std::string text, std::string_view id) {
    ui::toasts::push_toast(state.toast_queue, std::move(text), 0, id);
}

// Steps of the choice that talk to the user and the log; the choice itself is pure.
void announce_choice(const AdapterDecision& decision, const std::vector<AdapterCandidate>& candidates,
                     const AdapterWishes& wishes, native::shell::SharedWindowState& state) {
    const std::string& chosen = candidates[decision.chosen].name;
    if (decision.auto_hint) resolve_auto_adapter(state, candidates[*decision.auto_hint].name);
    if (decision.preferred_used) NUVRA_LOG_INFO(kLogTarget, "adapter: using user-preferred '{}'", chosen);
    if (decision.missing_preferred) {
        NUVRA_LOG_WARN(kLogTarget,
                       "adapter: user-preferred '{}' not found or cannot show this window; falling back to Auto (HighPerformance)",
                       *decision.missing_preferred);
        push_toast_text(state, i18n::tr_with_args("toast.gpuAdapterFallback", {{"name", *decision.missing_preferred}}).str(),
                        "gpu-adapter-fallback");
    }
    if (decision.restart_notice) {
        const std::string stalled = wishes.restart_stalled.value_or("");
        NUVRA_LOG_INFO_F(kLogTarget, ({{"adapter", chosen}, {"stalled", stalled}}),
                         "adapter: this start only, moved off a graphics card that did not answer");
        push_toast_text(state, i18n::tr_with_args("toast.restartedOnAdapter", {{"name", chosen}, {"stalled", stalled}}).str(),
                        "restarted-on-adapter");
    }
    if (decision.perf_test_mismatch)  // the performance test's own result file is written by the test
        NUVRA_LOG_INFO(kLogTarget, "performance test: not run: it cannot show this window, so the player took {} instead",
                       chosen);
}

void warn_software_renderer(native::shell::SharedWindowState& state, bool picker_has_hardware) {
    NUVRA_LOG_WARN(kLogTarget, "adapter: no graphics card can draw this window, so a software renderer does; warning the user");
    state.render.software_renderer_has_hardware = picker_has_hardware;
    state.render.software_renderer = true;
}

AdapterWishes wishes_of(const settings::SettingsSnapshot& settings) {
    AdapterWishes wishes;
    wishes.perf_test = launch::perf_test_adapter();
    if (const auto& restart = native::fatal_error::restart_request_from_env()) {
        wishes.restart = restart->adapter;
        wishes.restart_stalled = restart->stalled;
    }
    wishes.persisted = settings.capture.preferred_gpu_adapter;
    return wishes;
}

Result<void> choose_and_open_device(GpuSetup& gpu, native::shell::SharedWindowState& state,
                                    settings::SettingsSnapshot& settings) {
    const std::vector<AdapterCandidate> candidates = candidates_of(gpu.instance, gpu.surface);
    std::vector<std::string> picker = picker_adapter_names(candidates);
    const bool picker_has_hardware = !picker.empty();
    publish_picker_list(state, std::move(picker));
    const AdapterWishes wishes = wishes_of(settings);
    auto decision = decide_adapter(candidates, wishes, kBackends);
    if (!decision) return std::unexpected(decision.error());
    if (decision->dropped_software_pick) {
        NUVRA_LOG_WARN(kLogTarget, "adapter: dropping persisted software-adapter pick '{}'; picker no longer exposes this category",
                       *decision->dropped_software_pick);
        settings.capture.preferred_gpu_adapter.reset();
    }
    announce_choice(*decision, candidates, wishes, state);

    gpu.adapter_index = decision->chosen;
    const gpu::Adapter& adapter = gpu.instance.adapters()[decision->chosen];
    const gpu::AdapterInfo& info = adapter.info();
    NUVRA_LOG_INFO(kLogTarget, "adapter: {} ({}, {}) driver: {} {}", info.name, info.backend, gpu::adapter_kind_name(info.kind),
                   info.driver, info.driver_info);
    if (decision->software_renderer) warn_software_renderer(state, picker_has_hardware);

    NUVRA_LOG_INFO(kLogTarget, "requesting {} device", kBackends);
    auto device = adapter.request_device({.label = "nuvra-main"});
    if (!device) return fail(device.error().kind, "GPU device request failed: " + device.error().text());
    gpu.device = std::move(*device);
    install_device_failure_handlers(gpu.device, state);
    gpu.queue = gpu::queue_gate::GatedQueue(gpu.device.queue());
    NUVRA_LOG_INFO(kLogTarget, "render adapter has {} MiB of dedicated video memory", dedicated_memory_bytes(info) >> 20);
    record_failure_facts(gpu.instance, adapter, candidates, decision->chosen);
    return {};
}

std::string offered_formats(const std::vector<gpu::SurfaceFormat>& formats) {
    std::vector<std::string> names;
    for (const gpu::SurfaceFormat& format : formats) names.emplace_back(gpu::format_name(format.format));
    return fmt::format("[{}]", fmt::join(names, ", "));
}

std::string_view colour_space_name(gpu::ColorSpace space) {
    switch (space) {
        case gpu::ColorSpace::SrgbNonlinear: return "Srgb";
        case gpu::ColorSpace::ExtendedSrgbLinear: return "ExtendedSrgbLinear";
        case gpu::ColorSpace::Hdr10St2084: return "Hdr10St2084";
        case gpu::ColorSpace::Other: break;
    }
    return "Other";
}

}  // namespace

// The most passes of one frame whose GPU time is measured; further passes run untimed.
constexpr std::uint32_t kTimedPassesPerFrame = 48;

Result<std::unique_ptr<GpuSetup>> create_gpu(native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                                             settings::SettingsSnapshot& settings) {
    auto gpu = std::make_unique<GpuSetup>();
    // Shaders are compiled to SPIR-V when the program is built: there is no shader compiler
    // library to look up at run time.
    auto instance = gpu::Instance::create({.presentation = true});
    if (!instance) return fail(instance.error().kind, "GPU instance creation failed: " + instance.error().text());
    gpu->instance = std::move(*instance);
    auto surface = gpu::Surface::from_sdl_window(gpu->instance, shell.window_handles());
    if (!surface) return fail(surface.error().kind, "surface creation failed: " + surface.error().text());
    gpu->surface = std::move(*surface);
    if (auto opened = choose_and_open_device(*gpu, state, settings); !opened) return std::unexpected(opened.error());
    gpu->stage_timer = gpu::GpuStageTimer::create(gpu->device, kTimedPassesPerFrame);
    return gpu;
}

Result<void> set_up_surface(GpuSetup& gpu, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                            std::uint32_t width, std::uint32_t height) {
    const gpu::Adapter& adapter = gpu.instance.adapters()[gpu.adapter_index];
    const gpu::SurfaceCapabilities caps = gpu.surface.capabilities(adapter);
    gpu.display_colour = display_colour_facts(shell.display_colour(), gpu::force_sdr());
    NUVRA_LOG_INFO(kLogTarget, "{}", display_colour_line(gpu.display_colour));
    const bool offers_float = std::any_of(caps.formats.begin(), caps.formats.end(),
                                          [](const gpu::SurfaceFormat& f) { return f.format == gpu::Format::Rgba16Float; });
    NUVRA_LOG_INFO(kLogTarget, "surface offers: rgba16float={} formats={}", offers_float, offered_formats(caps.formats));

    const auto choice = choose_surface_mode(gpu.display_colour, caps.formats, !gpu::force_8bit_output());
    if (!choice)
        return fail(ErrorKind::Unsupported,
                    fmt::format("GPU '{}' offers no surface format, so it cannot present to this window. On a hybrid-GPU machine "
                                "that means the VR runtime's GPU is not the one driving the display - start Nuvra with the VR "
                                "runtime closed, then set \"Prepare GPU for VR at startup\" to Never in Settings to keep it off.",
                                adapter.info().name));
    gpu.surface_choice = *choice;
    if (!choice->holds_hdr() && choice->format.format != gpu::Format::Bgra8Unorm)
        NUVRA_LOG_WARN(kLogTarget, "surface: format={} - Bgra8Unorm was not offered, so colors may be double-encoded. Offered: {}",
                       gpu::format_name(choice->format.format), offered_formats(caps.formats));
    NUVRA_LOG_INFO(kLogTarget, "surface: format={} color_space={} holds={} luminance={} sdr_white_scale={} headroom={}",
                   gpu::format_name(choice->format.format), colour_space_name(choice->format.color_space),
                   choice->holds_hdr() ? "Hdr" : "Sdr", describe_colour_mode(choice->mode), choice->white_scale(),
                   choice->mode.headroom);
    gpu.surface_copyable = gpu::has(caps.usages, gpu::TextureUsage::CopySrc);
    if (!gpu.surface_copyable) {
        NUVRA_LOG_WARN(kLogTarget, "surface does not support COPY_SRC - glass UI backdrop disabled");
        state.render.glass_backdrop_off = true;
    }
    configure_surface(gpu, width, height);
    return {};
}

bool configure_surface(GpuSetup& gpu, std::uint32_t width, std::uint32_t height) {
    const gpu::TextureUsage usage =
        gpu::TextureUsage::RenderTarget | (gpu.surface_copyable ? gpu::TextureUsage::CopySrc : gpu::TextureUsage::None);
    // A window that went away under the loop refuses its swap chain: an answer for this frame,
    // not a program fault.
    gpu.device.push_error_scope(gpu::ErrorFilter::Internal);
    gpu.device.push_error_scope(gpu::ErrorFilter::Validation);
    gpu.device.push_error_scope(gpu::ErrorFilter::OutOfMemory);
    auto configured = gpu.queue.configure(gpu.surface, gpu.device,
                                          {.label = "window",
                                           .format = gpu.surface_choice.format.format,
                                           .color_space = gpu.surface_choice.format.color_space,
                                           .usage = usage,
                                           .width = std::max(width, 1u),
                                           .height = std::max(height, 1u)});
    for (int scope = 0; scope < 3; ++scope) gpu.device.pop_error_scope();
    if (!configured) {
        if (!std::exchange(gpu.configure_failing, true))
            NUVRA_LOG_WARN(kLogTarget, "surface configuration failed, trying again next frame: {}", configured.error().text());
        return false;
    }
    gpu.configure_failing = false;
    return true;
}

}  // namespace nuvra::app::render_loop::internal
