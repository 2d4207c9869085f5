#include "logging/internal/line_format.h"

#include <ctime>

#include <fmt/core.h>

#include "core/url/url.h"
#include "core/utf8.h"

namespace nuvra::log::internal {
namespace {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return " WARN";
        case Level::Info: return " INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "  OFF";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Error: return "\x1b[31m";
        case Level::Warn: return "\x1b[33m";
        case Level::Info: return "\x1b[32m";
        case Level::Debug: return "\x1b[34m";
        case Level::Trace: return "\x1b[35m";
        case Level::Off: break;
    }
    return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// A control character in a message or value would let the text forge further log lines (CR, LF),
// hide the rest of a line (NUL) or drive the terminal (ESC, CSI): each is written as an escape.
void append_control(std::string& out, char32_t c) {
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c < 0x80) out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    else out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
}

// Appends `text` with its control characters escaped; inside quotes '"' and backslash are escaped too.
void append_escaped(std::string& out, std::string_view text, bool is_quoted) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::next_code_point(text, i);
        if (utf8::is_control(c)) {
            append_control(out, c);
            continue;
        }
        if (is_quoted && (c == '"' || c == '\\')) out += '\\';
        out.append(text.substr(start, i - start));  // invalid bytes pass on; clean_line repairs them
    }
}

bool needs_quotes(std::string_view value) {
    if (value.empty()) return true;
    for (std::size_t i = 0; i < value.size();) {
        const char32_t c = utf8::next_code_point(value, i);
        if (c == ' ' || c == '"' || utf8::is_control(c)) return true;
    }
    return false;
}

void append_field_value(std::string& out, std::string_view value) {
    if (!needs_quotes(value)) {
        out += value;
        return;
    }
    out += '"';
    append_escaped(out, value, true);
    out += '"';
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::span<const Field> fields, bool colours) {
    const auto since_epoch = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds);
    const std::time_t t = seconds.count();
    std::tm utc{};
    gmtime_r(&t, &utc);

    std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", utc.tm_year + 1900,
                                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                                   micros.count());
    if (colours) {
        line += level_colour(level);
        line += level_name(level);
        line += kReset;
        line += ' ';
        line += kDim;
        line += target;
        line += ':';
        line += kReset;
    } else {
        line += level_name(level);
        line += ' ';
        line += target;
        line += ':';
    }
    line += ' ';
    append_escaped(line, message, false);
    for (const auto& field : fields) {
        line += ' ';
        line += field.name;
        line += '=';
        append_field_value(line, field.value);
    }
    return line;
}

std::string clean_line(std::string_view formatted) {
    std::string text = utf8::sanitize(formatted);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return url::redact_url_credentials(text);
}

}  // namespace nuvra::log::internal
