// The stall slot, the watchdog thread and what the notice's buttons do.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "core/thread.h"
#include "logging/logging.h"
#include "native/fatal_error/internal/spawn.h"
#include "native/fatal_error/internal/texts.h"
#include "native/fatal_error/stalled_start.h"

namespace nuvra::native::fatal_error {
namespace {

constexpr const char* kLogTarget = "nuvra::native::fatal_error::stalled_start";

struct StallShared {
    std::atomic<bool> gpu_answered{false};
    std::mutex mutex;  // leaf lock, guards slot
    StallSlot slot;
};

StallShared& stall_shared() {
    static auto* shared = new StallShared();  // process-wide: written by the render loop, read by the watchdog
    return *shared;
}

StallSlot read_slot() {
    std::lock_guard lock(stall_shared().mutex);
    return stall_shared().slot;
}

[[noreturn]] void end_process_now() {
    log::flush_logging();
    std::_Exit(0);  // the stuck render thread is never joined
}

}  // namespace

void set_stall_adapters(std::string picked, std::span<const std::string> enumerated) {
    StallSlot slot{.adapter = std::move(picked)};
    for (const std::string& name : enumerated)
        if (name != *slot.adapter && std::ranges::find(slot.other_adapters, name) == slot.other_adapters.end())
            slot.other_adapters.push_back(name);
    std::lock_guard lock(stall_shared().mutex);
    stall_shared().slot = std::move(slot);
}

void mark_gpu_answered() { stall_shared().gpu_answered.store(true); }
bool gpu_answered() { return stall_shared().gpu_answered.load(); }

StallNoticeContent build_stall_notice(const StallSlot& slot, std::chrono::seconds waited) {
    const std::string seconds = std::to_string(waited.count());
    StallNoticeContent content{.title = internal::text("startStall.title")};
    if (slot.adapter) {
        content.body = internal::text_with("startStall.body", {{"adapter", *slot.adapter}, {"seconds", seconds}});
        for (const std::string& other : slot.other_adapters) {  // a restart needs the stalled device's name
            content.buttons.push_back(internal::text_with("startStall.restartOn", {{"adapter", other}}));
            content.actions.push_back({StallAction::Kind::RestartOn, other});
        }
    } else {
        content.body = internal::text_with("startStall.bodyNoAdapter", {{"seconds", seconds}});
    }
    content.buttons.push_back(internal::text("startStall.quit"));
    content.actions.push_back({StallAction::Kind::Quit, {}});
    return content;
}

Result<void> restart_on_adapter(const std::string& adapter, const std::string& stalled,
                                const std::vector<std::string>& arguments) {
    const auto executable = internal::own_executable_path();
    if (!executable) return std::unexpected(executable.error());
    const RestartRequest request{adapter, stalled, static_cast<std::uint32_t>(getpid())};
    auto environment = internal::environment_without({"NUVRA_RELAUNCH", "NUVRA_RESTART_ON_ADAPTER"});
    environment.push_back("NUVRA_RESTART_ON_ADAPTER=" + restart_request_to_json(request));
    const auto child = internal::spawn_program(*executable, arguments, environment, {});
    if (!child) return std::unexpected(child.error());
    return {};
}

struct StallWatchdog::State {
    StallWatchdogOptions options;
    std::mutex mutex;  // guards stopping, notice_shown
    std::condition_variable wake;
    bool stopping = false;
    bool notice_shown = false;
    NamedThread thread;

    void run();
    void act_on_notice(const StallSlot& slot);
};

// Shows the notice until a choice ends the process, or the GPU answers after all.
void StallWatchdog::State::act_on_notice(const StallSlot& slot) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(options.timeout);
    for (;;) {
        const StallNoticeContent content = build_stall_notice(slot, waited);
        const auto choice = options.notice->show(content);
        if (gpu_answered()) return;  // it answered while the notice was up: go on normally
        if (!choice || *choice >= content.actions.size()) end_process_now();
        const StallAction& action = content.actions[*choice];
        if (action.kind == StallAction::Kind::Quit) end_process_now();
        const auto arguments = options.restart_arguments ? options.restart_arguments() : std::vector<std::string>{};
        if (auto started = restart_on_adapter(action.adapter, *slot.adapter, arguments); started) {
            NUVRA_LOG_INFO_F(kLogTarget, ({{"adapter", action.adapter}}), "stalled start: starting again on another adapter");
            end_process_now();
        } else {
            NUVRA_LOG_ERROR_F(kLogTarget, ({{"adapter", action.adapter}}), "stalled start: the new start failed: {}",
                              started.error().text());
        }
    }
}

void StallWatchdog::State::run() {
    {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, options.timeout, [this] { return stopping; })) return;
        if (gpu_answered()) return;
        notice_shown = true;
    }
    const StallSlot slot = read_slot();
    NUVRA_LOG_WARN_F(kLogTarget,
                     ({{"adapter", slot.adapter.value_or("<not picked yet>")},
                       {"waited_s", std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count()}}),
                     "the graphics card has not answered since the window opened; showing the stalled-start notice");
    act_on_notice(slot);
}

Result<std::unique_ptr<StallWatchdog>> StallWatchdog::start(StallWatchdogOptions options) {
    if (!options.notice) options.notice = make_sdl_stall_notice();
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    auto thread = NamedThread::start("stall-watchdog", [state] { state->run(); });
    if (!thread) return fail(ErrorKind::Io, "could not start the stall-watchdog thread: " + thread.error().text());
    state->thread = std::move(*thread);
    return std::unique_ptr<StallWatchdog>(new StallWatchdog(std::move(state)));
}

StallWatchdog::~StallWatchdog() {
    bool shown;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        shown = state_->notice_shown;
    }
    state_->wake.notify_all();
    // A notice that is up keeps its thread (and the shared state) until the user chooses.
    if (shown) state_->thread.detach();
    else state_->thread.join();
}

}  // namespace nuvra::native::fatal_error
