#include "launch/launch.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/ascii.h"
#include "core/url/url.h"
#include "input/archive/archive_kind.h"
#include "launch/internal/locator_probe.h"
#include "logging/logging.h"

namespace nuvra::launch {
namespace {

constexpr std::string_view kEndOfSwitches = "--";

// Applies a known switch to `request`; false when `arg` is not one. "--" turns switches off.
bool apply_switch(std::string_view arg, LaunchRequest& request, bool& switches_active) {
    if (arg == kEndOfSwitches) switches_active = false;
    else if (arg == "--fs" || arg == "--fullscreen") request.fullscreen = true;
    else if (arg == "--shuffle") request.shuffle = true;
    else if (arg == "--hide-ui") request.hide_ui = true;
    else return false;
    return true;
}

bool reads_as_switch(std::string_view path) { return path.size() > 1 && path.starts_with("--"); }

}  // namespace

LaunchRequest launch_request_from_command_line(std::span<const std::string> args,
                                               const LocatorTest& is_locator) {
    LaunchRequest request;
    bool switches_active = true;
    for (const std::string& arg : args) {
        if (switches_active && apply_switch(arg, request, switches_active)) continue;
        if (is_locator(arg)) {
            request.paths.push_back(arg);
        } else if (switches_active && arg.size() >= 2 && arg.starts_with("--")) {
            NUVRA_LOG_WARN("nuvra::launch", "ignoring the unknown launch switch {}", arg);
        } else if (const std::string_view kind = internal::special_file_kind(arg); !kind.empty()) {
            NUVRA_LOG_WARN("nuvra::launch", "ignoring {}: it is {}, not a file that can be opened", arg, kind);
        }
    }
    return request;
}

LaunchRequest launch_request_from_command_line(std::span<const std::string> args) {
    return launch_request_from_command_line(args, is_launch_locator);
}

LaunchRequest parse_launch_request(std::vector<std::string> args) {
    LaunchRequest request;
    bool switches_active = true;
    for (std::string& arg : args) {
        if (switches_active && apply_switch(arg, request, switches_active)) continue;
        request.paths.push_back(std::move(arg));
    }
    return request;
}

LaunchRequest with_absolute_paths(LaunchRequest request, const std::filesystem::path& folder) {
    for (std::string& path : request.paths) {
        if (path.empty() || path.front() == '/' || url::is_stream_locator(path) || has_app_link_scheme(path)) continue;
        path = (folder / path).native();
    }
    return request;
}

std::vector<std::string> launch_request_to_args(const LaunchRequest& request) {
    std::vector<std::string> args;
    if (request.fullscreen) args.emplace_back("--fullscreen");
    if (request.shuffle) args.emplace_back("--shuffle");
    if (request.hide_ui) args.emplace_back("--hide-ui");
    bool needs_end_of_switches = false;
    for (const std::string& path : request.paths) needs_end_of_switches |= reads_as_switch(path);
    if (needs_end_of_switches) args.emplace_back(kEndOfSwitches);
    args.insert(args.end(), request.paths.begin(), request.paths.end());
    return args;
}

bool is_launch_locator(std::string_view text) {
    return internal::names_existing_entry(text) || url::is_stream_locator(text) ||
           internal::names_disc(text);
}

void queue_launch_paths(std::vector<std::string> paths, bool shuffle, const LaunchPathSink& sink) {
    std::vector<std::string> kept;
    std::size_t link_count = 0;
    for (std::string& path : paths) {
        if (has_app_link_scheme(path)) ++link_count;
        else kept.push_back(std::move(path));
    }
    if (link_count > 0)
        NUVRA_LOG_WARN("nuvra",
                       "left {} nuvra:// link(s) out of a launch of several files; such a link opens "
                       "only on its own",
                       link_count);
    sink(std::move(kept), shuffle);
}

StartRoute start_route(const LaunchRequest& request) {
    if (request.paths.empty()) return StartRoute::Nothing;
    if (request.paths.size() > 1) return StartRoute::QueuePaths;
    const std::string& path = request.paths.front();
    if (input::archive::archive_kind_of_path(path) != input::archive::ArchiveKind::None && internal::is_plain_file(path))
        return StartRoute::QueuePaths;
    const bool is_link = has_app_link_scheme(path);
    if (request.shuffle && !is_link) return StartRoute::QueuePaths;
    return is_link ? StartRoute::ConfirmLink : StartRoute::InitialLocator;
}

namespace {
// Process-wide start state (see the header): written by main, taken by the render side.
struct StartSlots {
    std::mutex restart_mutex;  // guards restart_args
    std::vector<std::string> restart_args;
    std::atomic<bool> start_fullscreen{false};
    std::atomic<bool> hide_ui_at_start{false};
};

StartSlots& start_slots() {
    static StartSlots slots;
    return slots;
}
}  // namespace

void set_restart_arguments(std::vector<std::string> args) {
    std::lock_guard lock(start_slots().restart_mutex);
    start_slots().restart_args = std::move(args);
}

std::vector<std::string> restart_arguments() {
    std::lock_guard lock(start_slots().restart_mutex);
    return start_slots().restart_args;
}

void request_start_fullscreen() { start_slots().start_fullscreen.store(true); }
bool take_start_fullscreen() { return start_slots().start_fullscreen.exchange(false); }
void request_hide_ui_at_start() { start_slots().hide_ui_at_start.store(true); }
bool take_hide_ui_at_start() { return start_slots().hide_ui_at_start.exchange(false); }

const std::optional<std::string>& perf_test_adapter() {
    static const std::optional<std::string> adapter = []() -> std::optional<std::string> {
        const char* chosen = std::getenv("NUVRA_PERF_TEST_GPU");
        if (!chosen || !*chosen) return std::nullopt;
        return std::string(chosen);
    }();
    return adapter;
}

}  // namespace nuvra::launch
