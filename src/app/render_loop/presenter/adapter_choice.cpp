#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "app/render_loop/presenter/adapter_choice.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr std::uint32_t kNvidiaVendorId = 0x10DE;
// A segment counts as near its budget when no more than this much of it is left.
constexpr std::uint64_t kNearBudgetBytes = 512ull << 20;
constexpr std::uint64_t kMiB = 1ull << 20;

bool near_budget(const SegmentMemory& segment) {
    if (segment.budget == 0) return false;
    const std::uint64_t headroom = segment.usage > segment.budget ? 0 : segment.budget - segment.usage;
    return headroom <= kNearBudgetBytes;
}

double fill_ratio(const SegmentMemory& segment) {
    return segment.budget == 0 ? 0.0 : static_cast<double>(segment.usage) / static_cast<double>(segment.budget);
}

std::optional<std::size_t> first_presenting_named(std::span<const AdapterCandidate> adapters, const std::string& name) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].name == name && adapters[i].can_present) return i;
    return std::nullopt;
}

}  // namespace

int adapter_rank(gpu::AdapterKind kind) {
    switch (kind) {
        case gpu::AdapterKind::Discrete: return 1;
        case gpu::AdapterKind::Integrated: return 2;
        case gpu::AdapterKind::Other: return 3;
        case gpu::AdapterKind::Virtual: return 4;
        case gpu::AdapterKind::Cpu: return 5;
    }
    return 3;
}

std::vector<std::string> picker_adapter_names(std::span<const AdapterCandidate> adapters) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string_view>> seen;
    std::vector<std::string> names;
    for (const AdapterCandidate& adapter : adapters) {
        if (adapter.kind == gpu::AdapterKind::Cpu) continue;
        const auto key = std::tuple{adapter.vendor_id, adapter.device_id, std::string_view(adapter.name)};
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        names.push_back(adapter.name);
    }
    return names;
}

std::optional<std::size_t> auto_adapter(std::span<const AdapterCandidate> adapters) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].can_present && (!best || adapter_rank(adapters[i].kind) < adapter_rank(adapters[*best].kind)))
            best = i;
    return best;
}

std::string no_adapter_text(std::size_t count, std::string_view backends) {
    return fmt::format("no compatible GPU adapter: none of the {} enumerated {} adapter(s) can present to this window",
                       count, backends);
}

Result<AdapterDecision> decide_adapter(std::span<const AdapterCandidate> adapters, const AdapterWishes& wishes,
                                       std::string_view backends) {
    AdapterDecision decision;
    std::optional<std::string> persisted = wishes.persisted;
    if (persisted) {
        const bool names_processor = std::any_of(adapters.begin(), adapters.end(), [&](const AdapterCandidate& a) {
            return a.name == *persisted && a.kind == gpu::AdapterKind::Cpu;
        });
        if (names_processor) {
            decision.dropped_software_pick = std::move(persisted);
            persisted.reset();
        }
    }
    decision.auto_hint = auto_adapter(adapters);
    decision.wanted = wishes.perf_test ? wishes.perf_test : wishes.restart ? wishes.restart : persisted;

    std::optional<std::size_t> chosen;
    if (decision.wanted) {
        chosen = first_presenting_named(adapters, *decision.wanted);
        decision.preferred_used = chosen.has_value();
        if (!chosen) decision.missing_preferred = decision.wanted;
    }
    if (!chosen) chosen = decision.auto_hint;
    if (!chosen) return fail(ErrorKind::Unsupported, no_adapter_text(adapters.size(), backends));
    decision.chosen = *chosen;

    const AdapterCandidate& picked = adapters[*chosen];
    decision.perf_test_mismatch = wishes.perf_test && picked.name != *wishes.perf_test;
    decision.restart_notice = !wishes.perf_test && wishes.restart.has_value();
    decision.software_renderer = picked.kind == gpu::AdapterKind::Cpu && !wishes.perf_test;
    return decision;
}

std::vector<std::string> other_adapter_names(std::span<const AdapterCandidate> adapters, std::size_t picked) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const std::string& name = adapters[i].name;
        if (i == picked || name == adapters[picked].name) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::optional<std::string> adapter_driver_version_text(const std::optional<std::string>& text,
                                                       std::optional<std::uint64_t> packed, std::uint32_t vendor_id) {
    if (text) return *text;
    if (!packed) return std::nullopt;
    const std::uint64_t v = *packed;
    const std::uint64_t a = v >> 48, b = (v >> 32) & 0xFFFF, c = (v >> 16) & 0xFFFF, d = v & 0xFFFF;
    std::string version = fmt::format("{}.{}.{}.{}", a, b, c, d);
    if (vendor_id == kNvidiaVendorId) {
        const std::uint64_t n = (c % 10) * 10000 + d;
        version += fmt::format(" (NVIDIA {}.{:02})", n / 100, n % 100);
    }
    return version;
}

VideoMemoryVerdict describe_video_memory(const VideoMemory& memory) {
    VideoMemoryVerdict verdict;
    std::vector<std::string> entries;
    auto entry = [](const SegmentMemory& segment, std::string_view kind) {
        return fmt::format("{}/{} MiB {}", segment.usage / kMiB, segment.budget / kMiB, kind);
    };
    if (memory.local) entries.push_back(entry(*memory.local, "local"));
    if (memory.shared) entries.push_back(entry(*memory.shared, "shared"));
    if (!entries.empty()) verdict.text = " | VRAM " + fmt::format("{}", fmt::join(entries, ", "));

    const bool local_near = memory.local && near_budget(*memory.local);
    const bool shared_near = memory.shared && near_budget(*memory.shared);
    if (shared_near) {
        const bool shared_fuller = !local_near || fill_ratio(*memory.shared) > fill_ratio(*memory.local);
        verdict.pressure = shared_fuller ? MemoryPressure::SharedNearBudget : MemoryPressure::LocalNearBudget;
    } else if (local_near) {
        verdict.pressure = MemoryPressure::LocalNearBudget;
    } else {
        verdict.pressure = memory.local && memory.shared ? MemoryPressure::NoPressure : MemoryPressure::Unknown;
    }
    return verdict;
}

std::string_view device_lost_text_key(MemoryPressure pressure, bool headset_in_use) {
    switch (pressure) {
        case MemoryPressure::LocalNearBudget: return "fatal.deviceLostVideoMemory";
        case MemoryPressure::SharedNearBudget: return "fatal.deviceLostSystemMemory";
        case MemoryPressure::NoPressure: return headset_in_use ? "fatal.deviceLostHeadset" : "fatal.deviceLost";
        case MemoryPressure::Unknown: break;
    }
    return headset_in_use ? "fatal.deviceLostHeadsetMemoryUnknown" : "fatal.deviceLostMemoryUnknown";
}

}  // namespace nuvra::app::render_loop::presenter
