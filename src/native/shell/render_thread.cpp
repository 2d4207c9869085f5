// The render thread's scheduling context and its frame sleeper.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/core.h>

#include "logging/logging.h"
#include "native/shell/internal/render_thread.h"

namespace nuvra::native::shell::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::render_thread";
// The timer slack the frame sleeper asks for: sleeps end within a microsecond of their time.
constexpr unsigned long kFrameTimerSlackNs = 1000;

std::string hex_mask(const cpu_set_t& set) {
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1ull << cpu;
    return fmt::format("0x{:x}", mask);
}

// Sleeps with the calling thread's timer slack lowered for as long as it lives, the counterpart
// of a raised system timer resolution.
class SlackFrameTimer final : public FrameTimer {
public:
    SlackFrameTimer() {
        const int previous = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (previous > 0 && prctl(PR_SET_TIMERSLACK, kFrameTimerSlackNs, 0, 0, 0) == 0) {
            previous_slack_ns_ = static_cast<unsigned long>(previous);
        } else {
            NUVRA_LOG_WARN(kLogTarget,
                           "render-loop: precise frame timer unavailable ({}); falling back to a plain sleep",
                           std::strerror(errno));
        }
    }
    ~SlackFrameTimer() override {
        if (previous_slack_ns_) prctl(PR_SET_TIMERSLACK, previous_slack_ns_, 0, 0, 0);
    }
    void sleep(std::uint64_t seconds, std::uint32_t nanoseconds) override {
        timespec remaining{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
        }
    }

private:
    unsigned long previous_slack_ns_ = 0;  // 0: the slack was not changed
};

}  // namespace

std::string_view priority_name(int nice_value) {
    if (nice_value >= 19) return "idle";
    if (nice_value > 0) return "below-normal";
    if (nice_value == 0) return "normal";
    if (nice_value >= -10) return "above-normal";
    if (nice_value > -20) return "high";
    return "realtime";
}

void raise_render_priority() {
    errno = 0;
    const int nice_value = getpriority(PRIO_PROCESS, 0);
    const bool nice_ok = !(nice_value == -1 && errno != 0);
    cpu_set_t process{};
    const bool affinity_ok = sched_getaffinity(0, sizeof(process), &process) == 0;
    cpu_set_t system{};
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) CPU_SET(static_cast<int>(cpu), &system);
    NUVRA_LOG_INFO_F(kLogTarget,
                     ({{"priority", nice_ok ? priority_name(nice_value) : std::string_view("unknown")},
                       {"priority_raw", nice_ok ? nice_value : 0},
                       {"process_affinity", affinity_ok ? hex_mask(process) : std::string("0x0")},
                       {"system_affinity", hex_mask(system)},
                       {"affinity_ok", affinity_ok},
                       {"active_logical_processors", online > 0 ? online : 0}}),
                     "render process scheduling context");
    // The GPU's scheduling class belongs to the Vulkan driver here (queue priorities), and the
    // process has no CPU power-throttling state to opt out of: nothing else to raise.
}

std::unique_ptr<FrameTimer> create_frame_timer() { return std::make_unique<SlackFrameTimer>(); }

}  // namespace nuvra::native::shell::internal
