// Describes the machine for diagnostics and the failure report: the processor (name, logical
// processors, cores, performance and efficiency cores), the operating system, the memory and
// the graphics adapters. Reads /proc, /sys, /etc/os-release and uname; adapters come from a
// replaceable device source (Vulkan by default). Every function may be called from any thread;
// none fails as a whole: a fact that cannot be read is absent or zero.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::platform::sysinfo {

struct CpuDescription {
    std::optional<std::string> name;     // "model name" of /proc/cpuinfo, trimmed
    std::uint32_t logical_processors = 0;
    bool topology_known = false;          // at least one core was found
    std::uint32_t cores = 0;
    bool hybrid = false;                  // cores of more than one capacity class
    std::uint32_t performance_cores = 0;  // cores of the highest class (hybrid only)
    std::uint32_t efficiency_cores = 0;   // cores minus performance cores (hybrid only)
};

// The processor of this machine.
CpuDescription cpu_description();
// The same, read below `root` (which holds proc/cpuinfo and sys/devices/...): for fixtures.
CpuDescription cpu_description_at(const std::filesystem::path& root);

struct OsDescription {
    std::optional<std::string> product;  // PRETTY_NAME of os-release, else NAME and VERSION
    std::optional<std::string> kernel;   // uname release
};

OsDescription os_description();
OsDescription os_description_from(const std::filesystem::path& os_release,
                                  std::optional<std::string> kernel_release);
// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"; "Linux" alone without a product.
std::string os_description_text(const OsDescription& os);

// Total physical memory in bytes; absent when it cannot be read.
std::optional<std::uint64_t> total_memory_bytes();

// Identity of one graphics device as the driver reports it (Vulkan's device UUID).
using DeviceUuid = std::array<std::uint8_t, 16>;

enum class DeviceKind : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct MemoryUse {
    std::uint64_t budget_bytes = 0;
    std::uint64_t usage_bytes = 0;
};

// One device as enumerated, before the adapter list merges and filters them.
struct GraphicsDevice {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    DeviceKind kind = DeviceKind::Other;
    DeviceUuid uuid{};
    std::uint64_t dedicated_video_memory = 0;  // bytes of device-local heaps of a non-integrated GPU
    std::uint64_t shared_system_memory = 0;    // bytes of the other heaps
    std::optional<std::uint32_t> driver_version;  // as the driver encodes it
    std::string driver_text;                      // driver name and info, when the driver says
    std::optional<MemoryUse> local_memory;        // budget/usage, when the driver can tell
    std::optional<MemoryUse> non_local_memory;
};

// Where graphics devices come from: the render loop adapts the GPU layer's adapters, so the
// enumeration happens once, on the instance it already has.
class GraphicsDeviceSource {
public:
    virtual ~GraphicsDeviceSource() = default;
    // Every device in the driver's enumeration order; empty when none can be enumerated.
    virtual std::vector<GraphicsDevice> devices() const = 0;
};

struct AdapterEntry {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint64_t dedicated_video_memory = 0;
    std::uint64_t shared_system_memory = 0;
    std::optional<std::uint32_t> driver_version;
    bool is_renderer = false;
    std::optional<MemoryUse> local_memory;  // renderer only
    std::optional<MemoryUse> non_local_memory;
};

// The adapter list: hardware devices only (CPU devices are left out), one entry per
// (vendor, device, name); the renderer's device, found by `renderer`, is marked and its facts win.
std::vector<AdapterEntry> collect_system_info(const GraphicsDeviceSource& source,
                                              const std::optional<DeviceUuid>& renderer);
std::vector<AdapterEntry> merge_adapters(const std::vector<GraphicsDevice>& devices,
                                         const std::optional<DeviceUuid>& renderer);

}  // namespace nuvra::platform::sysinfo
