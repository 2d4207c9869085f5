// Structured logging: level, target (the namespace path), message and named fields, written to
// standard error and to an in-memory ring of recent lines for failure reports and diagnostics.
// Any thread may log. `init_logging` runs once at start; events before it are dropped.
//
//   NUVRA_LOG_WARN("nuvra::appdata", "AppData migration failed: {} ({})", legacy, reason);
//   NUVRA_LOG_INFO_F("nuvra::video", ({{"width", w}, {"height", h}}), "video worker: opened");
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace nuvra::log {

// Ordered from least to most verbose, so that "enabled" is one comparison against the maximum.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One named value of an event, written after the message as name=value.
struct Field {
    std::string_view name;
    std::string value;

    template <class T>
    Field(std::string_view field_name, const T& field_value)
        : name(field_name), value(fmt::format("{}", field_value)) {}
};

// Identity of one logging statement: its address tells lines of one call site apart.
struct CallSite {
    const char* file;
    int line;
};

namespace detail {
// Most verbose level that any filter directive lets through; Off before `init_logging`.
extern std::atomic<std::uint8_t> max_enabled_level;
void emit(Level level, std::string_view target, const CallSite* site, std::string message,
          std::span<const Field> fields);
}  // namespace detail

inline bool level_enabled(Level level) {
    return static_cast<std::uint8_t>(level) <=
           detail::max_enabled_level.load(std::memory_order_relaxed);
}

// Sets up the filter from NUVRA_LOG and both sinks, and makes a failed NUVRA_ASSERT (core/assert.h)
// write its line here, at error level under "nuvra::core". Only the first call has an effect.
void init_logging();

// True when standard error is a terminal; decided once by `init_logging`.
bool console_colors();

// Writes the console's pending repeat summaries and flushes standard error. Call on every exit path.
void flush_logging();

// The ring's lines, oldest first, after pending repeat summaries have been added to it.
std::vector<std::string> read_log_ring();

// Like `read_log_ring`, but gives up (returns nothing) instead of waiting for a lock another
// thread holds. For the failure report, which must never block.
std::vector<std::string> try_read_log_ring();

}  // namespace nuvra::log

#define NUVRA_LOG_AT_(level_, target_, fields_, ...)                                            \
    do {                                                                                         \
        if (::nuvra::log::level_enabled(level_)) {                                               \
            static constexpr ::nuvra::log::CallSite nuvra_log_site_{__FILE__, __LINE__};         \
            const std::initializer_list<::nuvra::log::Field> nuvra_log_fields_ = fields_;        \
            ::nuvra::log::detail::emit(level_, target_, &nuvra_log_site_,                        \
                                       ::fmt::format(__VA_ARGS__),                               \
                                       {nuvra_log_fields_.begin(), nuvra_log_fields_.size()});   \
        }                                                                                        \
    } while (0)

#define NUVRA_LOG_ERROR(target, ...) NUVRA_LOG_AT_(::nuvra::log::Level::Error, target, {}, __VA_ARGS__)
#define NUVRA_LOG_WARN(target, ...) NUVRA_LOG_AT_(::nuvra::log::Level::Warn, target, {}, __VA_ARGS__)
#define NUVRA_LOG_INFO(target, ...) NUVRA_LOG_AT_(::nuvra::log::Level::Info, target, {}, __VA_ARGS__)
#define NUVRA_LOG_DEBUG(target, ...) NUVRA_LOG_AT_(::nuvra::log::Level::Debug, target, {}, __VA_ARGS__)
#define NUVRA_LOG_TRACE(target, ...) NUVRA_LOG_AT_(::nuvra::log::Level::Trace, target, {}, __VA_ARGS__)

// The _F forms take a parenthesised, braced list of fields before the message:
// ({{"path", p}, {"e", error.text()}}). The parentheses keep the commas from the preprocessor.
#define NUVRA_LOG_ERROR_F(target, fields, ...) \
    NUVRA_LOG_AT_(::nuvra::log::Level::Error, target, NUVRA_LOG_UNPAREN_ fields, __VA_ARGS__)
#define NUVRA_LOG_WARN_F(target, fields, ...) \
    NUVRA_LOG_AT_(::nuvra::log::Level::Warn, target, NUVRA_LOG_UNPAREN_ fields, __VA_ARGS__)
#define NUVRA_LOG_INFO_F(target, fields, ...) \
    NUVRA_LOG_AT_(::nuvra::log::Level::Info, target, NUVRA_LOG_UNPAREN_ fields, __VA_ARGS__)
#define NUVRA_LOG_DEBUG_F(target, fields, ...) \
    NUVRA_LOG_AT_(::nuvra::log::Level::Debug, target, NUVRA_LOG_UNPAREN_ fields, __VA_ARGS__)
#define NUVRA_LOG_TRACE_F(target, fields, ...) \
    NUVRA_LOG_AT_(::nuvra::log::Level::Trace, target, NUVRA_LOG_UNPAREN_ fields, __VA_ARGS__)
#define NUVRA_LOG_UNPAREN_(...) __VA_ARGS__
