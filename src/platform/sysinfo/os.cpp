// Operating system and memory facts: /etc/os-release, uname and sysinfo.
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include "core/ascii.h"
#include "platform/sysinfo/internal/text_files.h"
#include "platform/sysinfo/sysinfo.h"

namespace nuvra::platform::sysinfo {
namespace {

// One os-release value: quotes removed and backslash escapes resolved, as the format says.
std::string unquote(std::string_view raw) {
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front())
        return std::string(raw);
    std::string out;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

std::optional<std::string> os_release_value(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            std::string value(ascii::trim(unquote(ascii::trim(std::string_view(line).substr(key.size() + 1)))));
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

}  // namespace

OsDescription os_description_from(const std::filesystem::path& os_release,
                                  std::optional<std::string> kernel_release) {
    OsDescription os;
    os.kernel = std::move(kernel_release);
    const auto text = internal::read_small_file(os_release);
    if (!text) return os;
    os.product = os_release_value(*text, "PRETTY_NAME");
    if (!os.product) {
        const auto name = os_release_value(*text, "NAME");
        const auto version = os_release_value(*text, "VERSION");
        if (name) os.product = version ? *name + " " + *version : *name;
    }
    return os;
}

OsDescription os_description() {
    std::optional<std::string> kernel;
    utsname names{};
    if (uname(&names) == 0) kernel = std::string(names.release);
    // /etc/os-release is the file; /usr/lib/os-release is where distributions keep the original.
    OsDescription os = os_description_from("/etc/os-release", kernel);
    if (!os.product) os = os_description_from("/usr/lib/os-release", kernel);
    return os;
}

std::string os_description_text(const OsDescription& os) {
    if (!os.product) return "Linux";
    std::string text = *os.product;
    if (os.kernel) text += " (kernel " + *os.kernel + ")";
    return text;
}

std::optional<std::uint64_t> total_memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0 || info.totalram == 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
}

}  // namespace nuvra::platform::sysinfo
