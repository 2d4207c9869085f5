#include "core/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nuvra {
namespace {

std::atomic<FaultSink> g_fault_sink{nullptr};

// The file's path from its "src/" on, as log lines name places in the tree.
std::string_view tree_path(std::string_view file) {
    if (const auto at = file.rfind("src/"); at != std::string_view::npos) file.remove_prefix(at);
    return file;
}

}  // namespace

void set_fault_sink(FaultSink sink) { g_fault_sink.store(sink, std::memory_order_release); }

void fail_assertion(std::string_view condition, std::string_view what, std::source_location where) {
    std::string line = "assertion failed: ";
    line += what;
    line += " (";
    line += condition;
    line += ") at ";
    line += tree_path(where.file_name());
    line += ':';
    line += std::to_string(where.line());
    line += " in ";
    line += where.function_name();
    const FaultSink sink = g_fault_sink.load(std::memory_order_acquire);
    if (!sink || !sink(line)) {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::abort();
}

}  // namespace nuvra
