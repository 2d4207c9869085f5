// The stalled-start watchdog: when the GPU has not answered some time after the render window
// opened (its driver may hang for good after an earlier error), a notice names the graphics card
// and offers to start again on each other device, or to quit. A restart passes the chosen device
// to the new process in NUVRA_RESTART_ON_ADAPTER.
//
// Who calls in:
//   - the render window, when it is created: `StallWatchdog::start(...)`, with main's restart
//     arguments; it keeps the watchdog until it closes;
//   - the render loop: `set_stall_adapters` right after it picks its device, `mark_gpu_answered`
//     once the GPU has answered;
//   - main and the render loop's device choice: `restart_request_from_env()`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::native::fatal_error {

// The device the renderer picked and the names of every other enumerated device, each once, in
// enumeration order (the picked one never among them). Each call replaces both. Any thread.
void set_stall_adapters(std::string picked, std::span<const std::string> enumerated);
// The GPU has answered; the notice will not appear (or stops acting). Never reset. Any thread.
void mark_gpu_answered();
bool gpu_answered();

struct StallSlot {
    std::optional<std::string> adapter;  // absent until the renderer picked one
    std::vector<std::string> other_adapters;
};

// What one choice on the notice does.
struct StallAction {
    enum class Kind : std::uint8_t { Quit, RestartOn } kind = Kind::Quit;
    std::string adapter;  // for RestartOn
};

struct StallNoticeContent {
    std::string title, body;
    std::vector<std::string> buttons;  // one per action, in order
    std::vector<StallAction> actions;
};

// The notice's texts and buttons for a slot: a restart button per other device (only when the
// picked device is known), then Quit.
StallNoticeContent build_stall_notice(const StallSlot& slot, std::chrono::seconds waited);

// Shows the notice and returns the chosen button's index, or nothing when it was closed.
class StallNotice {
public:
    virtual ~StallNotice() = default;
    virtual std::optional<std::size_t> show(const StallNoticeContent& content) = 0;
};
// An SDL message box with one button per action; the first is the default for Enter.
std::unique_ptr<StallNotice> make_sdl_stall_notice();

struct StallWatchdogOptions {
    std::chrono::milliseconds timeout{30'000};
    // The argument list main keeps for restarts (after the program path).
    std::function<std::vector<std::string>()> restart_arguments;
    std::shared_ptr<StallNotice> notice;  // null: the SDL notice
};

// Runs the thread "stall-watchdog". Ending the watchdog before the time-out stops it; once the
// notice is up, the process ends through the notice (quit, close or restart).
class StallWatchdog {
public:
    static Result<std::unique_ptr<StallWatchdog>> start(StallWatchdogOptions options);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    struct State;

private:
    explicit StallWatchdog(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The value of NUVRA_RESTART_ON_ADAPTER.
struct RestartRequest {
    std::string adapter;            // the device to start on
    std::string stalled;            // the device that stalled
    std::uint32_t previous_pid = 0; // the stalled process, which the new one waits for
};

// {"adapter":...,"stalled":...,"previous_pid":...} in this order, compact.
std::string restart_request_to_json(const RestartRequest& request);
// All three members are required, each once.
Result<RestartRequest> parse_restart_request(std::string_view json);

// Reads NUVRA_RESTART_ON_ADAPTER once per process; an unreadable value is logged and ignored.
const std::optional<RestartRequest>& restart_request_from_env();

// Starts this program again on `adapter` (NUVRA_RESTART_ON_ADAPTER set, NUVRA_RELAUNCH removed).
Result<void> restart_on_adapter(const std::string& adapter, const std::string& stalled,
                                const std::vector<std::string>& arguments);

}  // namespace nuvra::native::fatal_error
