// How one event becomes one line: "2026-01-02T03:04:05.123456Z  WARN nuvra::x: message a=1".
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "logging/logging.h"

namespace nuvra::log::internal {

// Control characters of the message and the field values are written as escapes ("\n", "\x1b",
// "\u{9b}"), so that one event stays one line and cannot drive a terminal; a field value with
// white space, '"' or a control character is quoted, with '"' and '\' escaped inside.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::span<const Field> fields, bool colours);

// Writer step shared by both sinks: invalid UTF-8 becomes U+FFFD, trailing CR/LF go, and URL
// secrets are redacted.
std::string clean_line(std::string_view formatted);

}  // namespace nuvra::log::internal
