// NUVRA_ASSERT: the check of an invariant the program itself guarantees (a documented
// precondition a caller broke, a state the code cannot reach). A broken invariant is a program
// fault and ends the process; what a user, a file or a device can cause is a Result instead. The
// check runs in every build type and costs one branch while it holds; the text is built only when
// it fails.
//
//   NUVRA_ASSERT(rows <= height, fmt::format("rows {} past {}", rows, height));
//
// On failure one line "assertion failed: <what> (<condition>) at <file>:<line> in <function>"
// goes to the log when logging runs (so the failure report carries it), else to standard error,
// and the process aborts (the crash handler reports the abort). Any thread.
#pragma once

#include <source_location>
#include <string_view>

namespace nuvra {

// Takes the line of a broken invariant just before the abort; returns true when the line reached
// standard error through it. Must not assert itself.
using FaultSink = bool (*)(std::string_view line);

// Installs the sink that a failed assertion writes through (none: standard error only). Logging
// installs its own when it starts. Any thread.
void set_fault_sink(FaultSink sink);

// The failure half of NUVRA_ASSERT: writes the line and aborts.
[[noreturn]] void fail_assertion(std::string_view condition, std::string_view what, std::source_location where);

}  // namespace nuvra

#define NUVRA_ASSERT(condition, what)                                  \
    ((condition) ? static_cast<void>(0)                                \
                 : ::nuvra::fail_assertion(#condition, (what), std::source_location::current()))
