// Log filter: which levels of which targets pass. Parsed from NUVRA_LOG.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.h"

namespace nuvra::log::internal {

struct Directive {
    std::string target;  // empty: every target; else a prefix of the target path
    Level level = Level::Off;
};

struct LogFilter {
    std::vector<Directive> directives;

    // The most specific (longest) matching directive decides; no match lets nothing through.
    bool allows(Level level, std::string_view target) const;
    Level max_level() const;
};

// The default when NUVRA_LOG is unset or does not parse: warnings everywhere, debug for the
// program's own targets, errors only from GLib's GIO (which carries the D-Bus client).
LogFilter default_log_filter();

// Directives are `level` or `target=level`, separated by commas. Unset or unparsable gives the
// default; set and empty gives a filter that lets nothing through.
LogFilter parse_log_filter(std::optional<std::string_view> variable);

}  // namespace nuvra::log::internal
