#include <gtest/gtest.h>

#include "logging/internal/filter.h"

namespace nuvra::log::internal {
namespace {

struct FilterCase {
    std::optional<std::string_view> variable;
    Level level;
    std::string_view target;
    bool allowed;
};

TEST(LogFilter, DirectivesDecideByMostSpecificTarget) {
    const FilterCase cases[] = {
        // unset: warn everywhere, debug for nuvra, errors only for GIO (D-Bus)
        {std::nullopt, Level::Warn, "other", true},
        {std::nullopt, Level::Info, "other", false},
        {std::nullopt, Level::Debug, "nuvra::video", true},
        {std::nullopt, Level::Trace, "nuvra::video", false},
        {std::nullopt, Level::Warn, "GLib-GIO", false},
        {std::nullopt, Level::Error, "GLib-GIO", true},
        {std::nullopt, Level::Debug, "nuvrax", false},  // prefix must end at a path boundary
        // set and empty: nothing at all
        {"", Level::Error, "nuvra", false},
        {"  ", Level::Error, "other", false},
        // unparsable: the default
        {"verbose", Level::Debug, "nuvra::x", true},
        {"nuvra=loud", Level::Info, "other", false},
        {"=info", Level::Debug, "nuvra", true},
        {"nuvra", Level::Debug, "nuvra", true},  // a bare target is not a directive here
        // valid directives
        {"info", Level::Info, "other", true},
        {"info", Level::Debug, "nuvra", false},
        {"error,nuvra::video=trace", Level::Trace, "nuvra::video::pipeline", true},
        {"error,nuvra::video=trace", Level::Warn, "nuvra::audio", false},
        {"nuvra=debug, nuvra::audio=off", Level::Error, "nuvra::audio", false},
        {"nuvra=debug, nuvra::audio=off", Level::Debug, "nuvra::ui", true},
        {"nuvra=debug", Level::Error, "other", false},  // no directive for it: nothing
        {"WARN,", Level::Warn, "x", true},
    };
    for (const auto& c : cases) {
        const LogFilter filter = parse_log_filter(c.variable);
        EXPECT_EQ(filter.allows(c.level, c.target), c.allowed)
            << "NUVRA_LOG=" << (c.variable ? std::string(*c.variable) : "<unset>") << " level "
            << int(c.level) << " target " << c.target;
    }
}

TEST(LogFilter, MaxLevelIsTheMostVerboseDirective) {
    EXPECT_EQ(parse_log_filter(std::nullopt).max_level(), Level::Debug);
    EXPECT_EQ(parse_log_filter("").max_level(), Level::Off);
    EXPECT_EQ(parse_log_filter("warn,nuvra::x=trace").max_level(), Level::Trace);
}

}  // namespace
}  // namespace nuvra::log::internal
