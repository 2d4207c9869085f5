// Starting this program again: its path and a posix_spawn with chosen standard handles.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "core/result.h"

namespace nuvra::native::fatal_error::internal {

// The running executable's path (/proc/self/exe).
Result<std::string> own_executable_path();

struct SpawnStdio {
    int stdin_fd = -1;    // -1: inherited
    int stdout_fd = -1;   // -1: inherited
    bool stderr_to_null = false;
};

// Starts `executable` with `args` (after the program path) and `environment` ("NAME=value" each).
Result<pid_t> spawn_program(const std::string& executable, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const SpawnStdio& stdio);

// This process's environment, without the variables named in `removed`.
std::vector<std::string> environment_without(std::initializer_list<std::string_view> removed);

}  // namespace nuvra::native::fatal_error::internal
