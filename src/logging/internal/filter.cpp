#include "logging/internal/filter.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"

namespace nuvra::log::internal {
namespace {

std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, Level>, 6> names{{
        {"off", Level::Off}, {"error", Level::Error}, {"warn", Level::Warn},
        {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
    }};
    for (const auto& [name, level] : names) {
        if (ascii::iequals(text, name)) return level;
    }
    return std::nullopt;
}

bool is_target_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
}

std::optional<Directive> parse_directive(std::string_view item) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) return std::nullopt;
        return Directive{"", *level};
    }
    const std::string_view target = ascii::trim(item.substr(0, eq));
    const auto level = parse_level(ascii::trim(item.substr(eq + 1)));
    if (target.empty() || !level || !std::all_of(target.begin(), target.end(), is_target_char))
        return std::nullopt;
    return Directive{std::string(target), *level};
}

// "nuvra" matches "nuvra" and "nuvra::video" but not "nuvrax".
bool target_matches(std::string_view directive, std::string_view target) {
    if (directive.empty()) return true;
    if (!target.starts_with(directive)) return false;
    return target.size() == directive.size() || directive.ends_with("::") ||
           target.substr(directive.size()).starts_with("::") ||
           target.substr(directive.size()).starts_with("-");
}

}  // namespace

bool LogFilter::allows(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size()))
            best = &d;
    }
    return best && level != Level::Off && level <= best->level;
}

Level LogFilter::max_level() const {
    Level most = Level::Off;
    for (const auto& d : directives) most = std::max(most, d.level);
    return most;
}

LogFilter default_log_filter() {
    return LogFilter{{{"", Level::Warn}, {"nuvra", Level::Debug}, {"GLib-GIO", Level::Error}}};
}

LogFilter parse_log_filter(std::optional<std::string_view> variable) {
    if (!variable) return default_log_filter();
    const std::string_view text = ascii::trim(*variable);
    if (text.empty()) return LogFilter{};
    LogFilter filter;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = ascii::trim(text.substr(start, comma - start));
        if (!item.empty()) {
            auto directive = parse_directive(item);
            if (!directive) return default_log_filter();
            filter.directives.push_back(std::move(*directive));
        }
        start = comma + 1;
    }
    if (filter.directives.empty()) return default_log_filter();
    return filter;
}

}  // namespace nuvra::log::internal
