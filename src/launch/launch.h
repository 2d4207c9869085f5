// The launch request: what one start of the program (or one hand-over from a second start) asks
// to open and how. Reads it from a command line or a forwarded argument list, writes its argument
// form, and routes its paths. Depends on core and logging. Pure functions unless noted; the
// process-wide start slots at the end may be used from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"

namespace nuvra::launch {

// One launch or hand-over. Paths are UTF-8 locators in command-line order: files, disc folders
// and images, stream URLs and nuvra: links.
struct LaunchRequest {
    std::vector<std::string> paths;
    bool fullscreen = false;
    bool shuffle = false;
    bool hide_ui = false;

    // No paths and no switch set.
    bool is_empty() const { return paths.empty() && !fullscreen && !shuffle && !hide_ui; }
    bool operator==(const LaunchRequest&) const = default;
};

// Decides whether a command-line argument names something the program can open.
using LocatorTest = std::function<bool(std::string_view)>;

// Reads the arguments after the program's own path. Known switches ("--", "--fs",
// "--fullscreen", "--shuffle", "--hide-ui"; whole argument, case-sensitive) are applied while
// switches are active; then arguments that pass `is_locator` become paths; any other argument
// starting with "--" before "--" is logged as an unknown switch; the rest is dropped silently.
// Never fails.
LaunchRequest launch_request_from_command_line(std::span<const std::string> args,
                                               const LocatorTest& is_locator);
LaunchRequest launch_request_from_command_line(std::span<const std::string> args);

// Reads an argument form made by `launch_request_to_args` (a hand-over or a restart): switches
// as above, every other text becomes a path unchanged. Never fails, logs nothing.
LaunchRequest parse_launch_request(std::vector<std::string> args);

// The request with every relative local path (not a stream URL nor a link) made absolute against
// `folder`, byte for byte: what a second start hands over must not depend on the running
// instance's working folder.
LaunchRequest with_absolute_paths(LaunchRequest request, const std::filesystem::path& folder);

// The argument form: "--fullscreen", "--shuffle", "--hide-ui" as set, then "--" when a path
// could be read as a switch, then the paths. `parse_launch_request` gives the same request back.
std::vector<std::string> launch_request_to_args(const LaunchRequest& request);

// The command-line locator test: an existing plain file (or a member inside an archive or disc
// image), a stream URL or link, or a folder holding a Blu-ray or DVD structure. Touches the
// file system.
bool is_launch_locator(std::string_view text);

// True when `text` begins with "nuvra:" (ASCII case ignored): a link of the program's own scheme.
using url::has_app_link_scheme;

// Receives the non-link paths of a launch, in order, with the shuffle flag; stands for the file
// inbox's drop expansion.
using LaunchPathSink = std::function<void(std::vector<std::string> paths, bool shuffle)>;

// Drops the nuvra: links from `paths` (they open only on their own) with one warning that counts
// them, and hands the rest to `sink`, also when nothing is left.
void queue_launch_paths(std::vector<std::string> paths, bool shuffle, const LaunchPathSink& sink);

// Where start-up sends a request's paths.
enum class StartRoute {
    Nothing,         // no paths
    QueuePaths,      // several paths, an existing archive file, or one file with --shuffle
    ConfirmLink,     // one nuvra: link: ask the user before it opens
    InitialLocator,  // one path that the render loop opens at start
};
// Touches the file system (the archive rule needs an existing plain file).
StartRoute start_route(const LaunchRequest& request);

// Process-wide start slots, filled by main before the window exists.
// The argument form of this process's request, kept for a restart of the program.
void set_restart_arguments(std::vector<std::string> args);
std::vector<std::string> restart_arguments();
// Set when the launch asks for fullscreen / a hidden UI; the render loop takes them (reads and
// clears) once it runs, and a hand-over may set `hide_ui_at_start` again.
void request_start_fullscreen();
bool take_start_fullscreen();
void request_hide_ui_at_start();
bool take_hide_ui_at_start();

// The graphics card a performance test asked this start to run on (NUVRA_PERF_TEST_GPU, read once
// per process); none when no test runs. While one runs, the session's settings are not saved.
const std::optional<std::string>& perf_test_adapter();

}  // namespace nuvra::launch
