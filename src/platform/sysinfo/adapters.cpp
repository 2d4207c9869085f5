// The adapter list: enumerated devices merged into one entry per distinct hardware adapter.
#include <tuple>

#include "platform/sysinfo/sysinfo.h"

namespace nuvra::platform::sysinfo {
namespace {

AdapterEntry entry_of(const GraphicsDevice& device, bool is_renderer) {
    AdapterEntry entry{
        .name = device.name,
        .vendor_id = device.vendor_id,
        .dedicated_video_memory = device.dedicated_video_memory,
        .shared_system_memory = device.shared_system_memory,
        .driver_version = device.driver_version,
        .is_renderer = is_renderer,
    };
    if (is_renderer) {
        entry.local_memory = device.local_memory;
        entry.non_local_memory = device.non_local_memory;
    }
    return entry;
}

}  // namespace

std::vector<AdapterEntry> merge_adapters(const std::vector<GraphicsDevice>& devices,
                                         const std::optional<DeviceUuid>& renderer) {
    std::vector<AdapterEntry> entries;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> keys;  // parallel to entries
    for (const GraphicsDevice& device : devices) {
        if (device.kind == DeviceKind::Cpu) continue;  // a software rasteriser is no graphics card
        const bool is_renderer = renderer && *renderer == device.uuid;
        const auto key = std::make_tuple(device.vendor_id, device.device_id, device.name);
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != key) ++i;
        if (i == keys.size()) {
            keys.push_back(key);
            entries.push_back(entry_of(device, is_renderer));
        } else if (is_renderer) {
            entries[i] = entry_of(device, true);  // two identical cards: the renderer's facts win
        }
    }
    return entries;
}

std::vector<AdapterEntry> collect_system_info(const GraphicsDeviceSource& source,
                                              const std::optional<DeviceUuid>& renderer) {
    return merge_adapters(source.devices(), renderer);
}

}  // namespace nuvra::platform::sysinfo
