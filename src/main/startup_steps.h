// The steps of the program's start and end that main runs in order. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/thread.h"
#include "launch/launch.h"
#include "platform/single_instance/single_instance.h"
#include "platform/window/window.h"

namespace nuvra::main {

// Exit codes of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitHeadless = 2;

// Accepts and removes "/embedding" and "-embedding": the desktop hands a whole selection to one
// start as its arguments, so an open-verb start reads them like any other.
void accept_open_verb_arguments(std::vector<std::string>& args);

// Waits (at most 10 s) for the copy that asked for this relaunch to end.
void wait_for_previous_copies();

// This process's place among running instances.
struct InstanceDecision {
    std::optional<int> exit_code;  // set: the request went to the running instance; end with it
    // Set while this process is the first instance: it receives later starts' requests through
    // the relay from the moment it was decided.
    std::optional<platform::single_instance::FirstInstance> first;
};

// Becomes the first instance (receiving later starts' requests into `relay` at once, before any
// slow start-up work), or, when another instance is first and the settings file does not allow
// several instances, hands `request` over to it; when that instance ends meanwhile, this start
// takes its place. Skipped for a performance-test run on a chosen device.
InstanceDecision decide_instance(const launch::LaunchRequest& request, platform::single_instance::HandoverRelay& relay);

// From now on later starts' requests go to the window as WM_COPYDATA, those that came while the
// window was made first.
void pass_handovers_to_window(platform::single_instance::HandoverRelay& relay,
                              std::shared_ptr<platform::window::MessagePort> window);

// At the end: later starts' requests are refused, then the instance lock is given up, so that
// the next start becomes the first instance instead of losing its request.
void stop_receiving_handovers(platform::single_instance::HandoverRelay& relay, InstanceDecision& instance);

// The UI language from the system locale, until the settings are applied.
void choose_ui_language();

// The per-user and per-machine set-up before the window: the shared model folder (and the move of
// this account's models into it), and the URL scheme's registration, which runs on the thread
// "url-protocol" (it may wait seconds for xdg-mime) and is joined with the returned thread at the end.
NamedThread prepare_desktop_integration();

// Sets the start flags and parks the paths for the window; gives the one locator the render
// loop opens at start, if any (a confirmed link included).
std::optional<std::string> route_launch_request(const launch::LaunchRequest& request);

// After the window closed: carries out a relaunch the render loop asked for. False when a
// relaunch was asked for and failed.
bool relaunch_if_requested();

}  // namespace nuvra::main
