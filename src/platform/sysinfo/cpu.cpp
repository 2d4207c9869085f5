// Processor description from /proc/cpuinfo and the CPU topology under /sys/devices.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "core/ascii.h"
#include "platform/sysinfo/internal/text_files.h"
#include "platform/sysinfo/sysinfo.h"

namespace nuvra::platform::sysinfo {
namespace fs = std::filesystem;

namespace {

struct CpuinfoFacts {
    std::optional<std::string> model_name;
    std::uint32_t processor_entries = 0;
};

CpuinfoFacts read_cpuinfo(const fs::path& file) {
    CpuinfoFacts facts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view key = ascii::trim(std::string_view(line).substr(0, colon));
        if (key == "processor") ++facts.processor_entries;
        if (key == "model name" && !facts.model_name) {
            std::string value(ascii::trim(std::string_view(line).substr(colon + 1)));
            if (!value.empty()) facts.model_name = std::move(value);
        }
    }
    return facts;
}

// The set a kernel CPU list names ("0-3,8,10-11"); malformed parts are skipped.
std::set<std::uint32_t> parse_cpu_list(std::string_view text) {
    std::set<std::uint32_t> cpus;
    std::istringstream parts{std::string(text)};
    std::string part;
    while (std::getline(parts, part, ',')) {
        part = std::string(ascii::trim(part));
        const auto dash = part.find('-');
        const auto first = internal::parse_uint(part.substr(0, dash));
        const auto last = dash == std::string::npos ? first : internal::parse_uint(part.substr(dash + 1));
        if (!first || !last || *last < *first || *last - *first > 65535) continue;
        for (std::uint64_t cpu = *first; cpu <= *last; ++cpu) cpus.insert(static_cast<std::uint32_t>(cpu));
    }
    return cpus;
}

std::set<std::uint32_t> read_cpu_list(const fs::path& file) {
    const auto text = internal::read_small_file(file);
    return text ? parse_cpu_list(*text) : std::set<std::uint32_t>{};
}

// Online CPUs; without the kernel's list, every cpuN folder counts.
std::set<std::uint32_t> online_cpus(const fs::path& cpu_dir) {
    if (auto listed = read_cpu_list(cpu_dir / "online"); !listed.empty()) return listed;
    std::set<std::uint32_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cpu_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name.starts_with("cpu"))
            if (const auto n = internal::parse_uint(name.substr(3))) found.insert(static_cast<std::uint32_t>(*n));
    }
    return found;
}

// Capacity class of each CPU: the kernel's relative capacity where it reports one (big.LITTLE),
// else membership in the hybrid PMU lists of Intel processors (performance cores rank higher).
class CapacityClasses {
public:
    explicit CapacityClasses(const fs::path& sys_devices)
        : sys_devices_(sys_devices),
          big_(read_cpu_list(sys_devices / "cpu_core" / "cpus")),
          little_(read_cpu_list(sys_devices / "cpu_atom" / "cpus")) {}

    std::uint64_t of(std::uint32_t cpu) const {
        const fs::path capacity = sys_devices_ / "system" / "cpu" / ("cpu" + std::to_string(cpu)) / "cpu_capacity";
        if (const auto text = internal::read_small_file(capacity))
            if (const auto value = internal::parse_uint(ascii::trim(*text))) return *value;
        if (!big_.empty() && !little_.empty()) return big_.contains(cpu) ? 1 : 0;
        return 0;
    }

private:
    fs::path sys_devices_;
    std::set<std::uint32_t> big_, little_;
};

using CoreKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // package, die, core

std::optional<CoreKey> core_of(const fs::path& cpu_dir, std::uint32_t cpu) {
    const fs::path topology = cpu_dir / ("cpu" + std::to_string(cpu)) / "topology";
    auto read_number = [&](const char* name) -> std::optional<std::uint64_t> {
        const auto text = internal::read_small_file(topology / name);
        return text ? internal::parse_uint(ascii::trim(*text)) : std::nullopt;
    };
    const auto package = read_number("physical_package_id");
    const auto core = read_number("core_id");
    if (!package || !core) return std::nullopt;
    return CoreKey{*package, read_number("die_id").value_or(0), *core};
}

void describe_topology(const fs::path& root, const std::set<std::uint32_t>& cpus, CpuDescription& out) {
    const fs::path sys_devices = root / "sys" / "devices";
    const fs::path cpu_dir = sys_devices / "system" / "cpu";
    const CapacityClasses classes(sys_devices);
    std::map<CoreKey, std::uint64_t> core_class;  // a core ranks as its fastest thread
    for (const std::uint32_t cpu : cpus) {
        const auto key = core_of(cpu_dir, cpu);
        if (!key) continue;
        auto [it, inserted] = core_class.try_emplace(*key, classes.of(cpu));
        if (!inserted) it->second = std::max(it->second, classes.of(cpu));
    }
    out.cores = static_cast<std::uint32_t>(core_class.size());
    out.topology_known = out.cores > 0;
    std::map<std::uint64_t, std::uint32_t> per_class;
    for (const auto& [key, cls] : core_class) ++per_class[cls];
    if (per_class.size() > 1) {
        out.hybrid = true;
        out.performance_cores = per_class.rbegin()->second;
        out.efficiency_cores = out.cores - out.performance_cores;
    }
}

}  // namespace

CpuDescription cpu_description_at(const fs::path& root) {
    CpuDescription out;
    const CpuinfoFacts cpuinfo = read_cpuinfo(root / "proc" / "cpuinfo");
    out.name = cpuinfo.model_name;
    const auto cpus = online_cpus(root / "sys" / "devices" / "system" / "cpu");
    out.logical_processors = cpus.empty() ? cpuinfo.processor_entries : static_cast<std::uint32_t>(cpus.size());
    describe_topology(root, cpus, out);
    return out;
}

CpuDescription cpu_description() { return cpu_description_at("/"); }

}  // namespace nuvra::platform::sysinfo
