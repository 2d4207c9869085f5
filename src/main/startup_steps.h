// The steps of the program's start and end that main runs in order. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    std::optional<platform::single_instance::SingleInstanceLock> lock;  // held for the process's life
    std::optional<std::filesystem::path> folder;  // where the hand-over socket lives
};

// Takes the instance lock; when another instance holds it and the settings file does not allow
// several instances, hands `request` over to it. Skipped for a performance-test run on a chosen device.
InstanceDecision decide_instance(const launch::LaunchRequest& request);

// Passes later starts' requests to the window while this instance runs; absent when it cannot.
std::unique_ptr<platform::single_instance::HandoverListener> listen_for_handovers(
    const std::optional<std::filesystem::path>& folder, std::shared_ptr<platform::window::MessagePort> window);

// The UI language from the system locale, until the settings are applied.
void choose_ui_language();

// The per-user and per-machine set-up before the window: shared model folder, URL scheme.
void prepare_desktop_integration();

// Sets the start flags and parks the paths for the window; gives the one locator the render
// loop opens at start, if any (a confirmed link included).
std::optional<std::string> route_launch_request(const launch::LaunchRequest& request);

// After the window closed: carries out a relaunch the render loop asked for. False when a
// relaunch was asked for and failed.
bool relaunch_if_requested();

}  // namespace nuvra::main
