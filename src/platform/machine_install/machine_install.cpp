#include "platform/machine_install/machine_install.h"

#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "appdata/appdata.h"
#include "core/ascii.h"
#include "logging/logging.h"

namespace nuvra::platform::machine_install {
namespace fs = std::filesystem;
namespace {

bool is_blank(std::string_view text) { return ascii::trim(text).empty(); }

std::vector<fs::path> absolute_folders(std::string_view list) {
    std::vector<fs::path> folders;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view item = list.substr(0, colon);
        if (!item.empty() && item.front() == '/') folders.emplace_back(item);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

}  // namespace

std::optional<std::string> read_machine_key(std::string_view config_dirs, std::string_view key) {
    for (const fs::path& folder : absolute_folders(config_dirs)) {
        auto text = appdata::read_appdata_file(folder / "Nuvra" / "machine.json");
        if (!text) continue;
        const auto store = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (!store.is_object()) continue;
        const auto value = store.find(std::string(key));
        if (value == store.end() || !value->is_string()) return std::nullopt;
        std::string found = value->get<std::string>();
        if (is_blank(found)) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

const std::optional<fs::path>& shared_models_dir() {
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        const char* dirs = std::getenv("XDG_CONFIG_DIRS");
        const auto value = read_machine_key(dirs && *dirs ? dirs : "/etc/xdg", "SharedModelsDir");
        if (!value) return std::nullopt;
        NUVRA_LOG_INFO("nuvra::platform::machine_install", "shared model folder of the all-users install: {}", *value);
        return fs::path(*value);
    }();
    return folder;
}

}  // namespace nuvra::platform::machine_install
