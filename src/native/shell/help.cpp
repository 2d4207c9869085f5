#include "logging/logging.h"
#include "native/shell/internal/help.h"
#include "platform/shell_services/shell_services.h"

namespace nuvra::native::shell::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell";

}  // namespace

std::optional<std::string> help_page_url(std::string_view site) {
    if (!site.starts_with("https://") || site.size() <= 8) return std::nullopt;
    if (site.find_first_of("?#\"' \t\r\n") != std::string_view::npos) return std::nullopt;
    while (site.ends_with('/')) site.remove_suffix(1);
    return std::string(site) + "/help";
}

void open_help_page() {
    const auto url = help_page_url(NUVRA_HELP_SITE);
    if (!url) {
        NUVRA_LOG_INFO(kLogTarget, "help: this build names no help site");
        return;
    }
    platform::shell_services::start_detached({"xdg-open", *url}, "help");
}

}  // namespace nuvra::native::shell::internal
