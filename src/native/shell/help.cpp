#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "core/thread.h"
#include "logging/logging.h"
#include "native/shell/internal/help.h"

extern char** environ;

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
    std::string program = "xdg-open", argument = *url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ); error != 0) {
        NUVRA_LOG_WARN(kLogTarget, "help: xdg-open could not start: {}", std::strerror(error));
        return;
    }
    // Reap it without holding the window; without a thread it stays a zombie until the program ends.
    if (auto reaper = NamedThread::start("", [child] { waitpid(child, nullptr, 0); })) reaper->detach();
    else NUVRA_LOG_DEBUG(kLogTarget, "help: no thread to wait for xdg-open: {}", reaper.error().text());
}

}  // namespace nuvra::native::shell::internal
