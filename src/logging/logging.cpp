#include "logging/logging.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "core/assert.h"
#include "logging/internal/filter.h"
#include "logging/internal/line_format.h"
#include "logging/internal/log_ring.h"
#include "logging/internal/repeat_history.h"

namespace nuvra::log {
namespace detail {
std::atomic<std::uint8_t> max_enabled_level{static_cast<std::uint8_t>(Level::Off)};
}  // namespace detail

namespace {

using internal::EmittedLine;
using internal::RepeatHistory;

// Process-wide logging state; lives until exit and is never torn down, so that threads still
// running during static destruction can log safely.
struct Logger {
    std::once_flag init_once;
    internal::LogFilter filter;  // written once before max_enabled_level is published
    bool colours = false;

    std::mutex console_history_mutex;  // leaf lock, guards console_history
    RepeatHistory console_history;
    std::mutex stderr_mutex;  // keeps lines of different threads whole

    std::mutex ring_history_mutex;  // taken before, never together with, ring_mutex
    RepeatHistory ring_history;
    std::mutex ring_mutex;  // guards ring
    internal::LogRing ring;
};

Logger& logger() {
    static Logger* instance = new Logger();  // deliberately leaked: see Logger
    return *instance;
}

void write_stderr_lines(Logger& lg, const std::vector<EmittedLine>& lines) {
    if (lines.empty()) return;
    std::lock_guard lock(lg.stderr_mutex);
    for (const auto& line : lines) {
        std::fwrite(line.text.data(), 1, line.text.size(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

void console_sink_write(Logger& lg, std::string text, const CallSite* site) {
    std::vector<EmittedLine> lines;
    {
        std::lock_guard lock(lg.console_history_mutex);
        lines = lg.console_history.on_line(std::move(text), site, RepeatHistory::Clock::now());
    }
    write_stderr_lines(lg, lines);
}

void ring_sink_write(Logger& lg, std::string text, const CallSite* site) {
    std::vector<EmittedLine> lines;
    {
        std::lock_guard lock(lg.ring_history_mutex);
        lines = lg.ring_history.on_line(std::move(text), site, RepeatHistory::Clock::now());
    }
    if (lines.empty()) return;
    std::lock_guard lock(lg.ring_mutex);
    for (auto& line : lines) lg.ring.push_log_line(line.site, std::move(line.text));
}

// A broken invariant's line, at error level under the core's target, written out at once: the
// process aborts right after. True when the console sink showed it.
bool log_fault(std::string_view line) {
    static constexpr CallSite kFaultSite{__FILE__, __LINE__};
    constexpr std::string_view kFaultTarget = "nuvra::core";
    const bool shown = level_enabled(Level::Error) && logger().filter.allows(Level::Error, kFaultTarget);
    detail::emit(Level::Error, kFaultTarget, &kFaultSite, std::string(line), {});
    flush_logging();
    return shown;
}

}  // namespace

namespace detail {

void emit(Level level, std::string_view target, const CallSite* site, std::string message,
          std::span<const Field> fields) {
    if (static_cast<std::uint8_t>(level) > max_enabled_level.load(std::memory_order_acquire)) return;
    Logger& lg = logger();
    if (!lg.filter.allows(level, target)) return;
    const auto now = std::chrono::system_clock::now();
    console_sink_write(lg, internal::clean_line(internal::format_line(now, level, target, message, fields, lg.colours)),
                       site);
    ring_sink_write(lg, internal::clean_line(internal::format_line(now, level, target, message, fields, false)),
                    site);
}

}  // namespace detail

void init_logging() {
    Logger& lg = logger();
    std::call_once(lg.init_once, [&lg] {
        lg.colours = isatty(STDERR_FILENO) == 1;
        const char* variable = std::getenv("NUVRA_LOG");
        lg.filter = internal::parse_log_filter(variable ? std::optional<std::string_view>(variable)
                                                        : std::nullopt);
        detail::max_enabled_level.store(static_cast<std::uint8_t>(lg.filter.max_level()),
                                        std::memory_order_release);
        set_fault_sink(log_fault);
    });
}

bool console_colors() { return logger().colours; }

void flush_logging() {
    Logger& lg = logger();
    std::vector<EmittedLine> summaries;
    {
        std::lock_guard lock(lg.console_history_mutex);
        summaries = lg.console_history.take_summaries(RepeatHistory::Clock::now());
    }
    write_stderr_lines(lg, summaries);
    std::fflush(stderr);
}

std::vector<std::string> read_log_ring() {
    Logger& lg = logger();
    std::vector<EmittedLine> summaries;
    {
        std::lock_guard lock(lg.ring_history_mutex);
        summaries = lg.ring_history.take_summaries(RepeatHistory::Clock::now());
    }
    std::lock_guard lock(lg.ring_mutex);
    for (auto& line : summaries) lg.ring.push_log_line(line.site, std::move(line.text));
    return lg.ring.texts();
}

std::vector<std::string> try_read_log_ring() {
    Logger& lg = logger();
    std::vector<EmittedLine> summaries;
    {
        std::unique_lock lock(lg.ring_history_mutex, std::try_to_lock);
        if (lock.owns_lock()) summaries = lg.ring_history.take_summaries(RepeatHistory::Clock::now());
    }
    std::unique_lock lock(lg.ring_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    for (auto& line : summaries) lg.ring.push_log_line(line.site, std::move(line.text));
    return lg.ring.texts();
}

}  // namespace nuvra::log
