// Native crash handling: signal handlers for faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on
// an alternate stack that describe the crash in one line and hand it on through a descriptor
// opened in advance, and the listing of loaded modules that are neither the program's nor the
// system's. The handler and everything marked async-signal-safe allocate nothing and take no
// lock; the rest may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::platform::crash {

inline constexpr int kMaxFrames = 8;

enum class AccessKind : std::uint8_t { None, Reading, Writing, Executing, Accessing };

// What the handler learns about one crash.
struct CrashFacts {
    int signal = 0;
    int code = 0;                  // si_code
    std::uintptr_t address = 0;    // the faulting instruction
    AccessKind access = AccessKind::None;  // only for access violations
    std::uintptr_t accessed = 0;   // the address the instruction tried to use
    std::uintptr_t frames[kMaxFrames] = {};  // return addresses, innermost caller first
    int frame_count = 0;
};

// The loaded file that holds an address, and where that file's first mapping starts.
struct ModuleSpan {
    char path[512] = {};
    std::uintptr_t base = 0;
};

// Finds the module of an address; must be async-signal-safe where the handler uses it.
using ModuleLookup = bool (*)(std::uintptr_t address, ModuleSpan& out);

// "access violation", "integer divide by zero", ...: the crash's name from signal and code.
const char* crash_name(int signal, int code);

// Writes the one-line crash text, NUL-terminated and cut to `capacity`; returns its length.
// Async-signal-safe when `lookup` is.
std::size_t format_crash_text(const CrashFacts& facts, ModuleLookup lookup, char* buffer, std::size_t capacity);

// The module of an address from /proc/self/maps. Async-signal-safe (open, read, close only).
bool module_span_from_maps(std::uintptr_t address, ModuleSpan& out);

struct CrashHandlerSetup {
    // A SOCK_SEQPACKET socket (or pipe) opened before any crash: the crash text goes there as one
    // message, unless a failure report has already started. -1 sends nothing.
    int record_fd = -1;
    // The failure path's once-only flag: the handler swaps it, so that only the first failure
    // of the process is reported. May be null.
    std::atomic<bool>* report_started = nullptr;
};

// Installs the handlers and an alternate signal stack for the calling thread; later calls replace
// the setup. The text is also written to standard error. After that the signal's default action
// ends the process (a core dump where the system keeps them). A stack overflow is reported on
// every thread that has an alternate signal stack: the installing one and every thread started
// through core's NamedThread (core/thread.h).
Result<void> install_crash_handler(const CrashHandlerSetup& setup);

struct ModuleOfAddress {
    std::string path;  // full path of the loaded file
    std::uintptr_t base = 0;
};

// The module that contains an address, through the dynamic loader; absent when none does.
std::optional<ModuleOfAddress> module_of_address(const void* address);

// True when `path` lies inside `folder` (a trailing '/' of the folder is ignored; the folder must
// be followed by '/' in the path). Linux paths compare case-sensitively.
bool path_is_within(std::string_view path, std::string_view folder);

// Full paths of every file-backed module the dynamic loader has loaded, in load order.
std::vector<std::string> loaded_module_paths();

struct ModuleFolders {
    std::string program_folder;               // the executable's folder
    std::vector<std::string> system_folders;  // where the distribution installs libraries
};

// This program's folder and the distribution's library folders.
ModuleFolders default_module_folders();

struct LoadedModule {
    std::string file_name;               // the part of the path after the last '/'
    std::optional<std::string> version;  // from the file's real name ("libfoo.so.1.2.3" gives "1.2.3")
};

// The modules worth naming in diagnostics: neither in the program's folder nor a system library
// (a file in a system folder counts as the system's when root owns it and only root may write it).
std::vector<LoadedModule> list_loaded_modules(std::span<const std::string> paths, const ModuleFolders& folders);

}  // namespace nuvra::platform::crash
