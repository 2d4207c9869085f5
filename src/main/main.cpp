// Process entry: sets up logging and the folders, then runs the window until it is closed.
#include <cstdio>

#include "appdata/appdata.h"
#include "logging/logging.h"
#include "main/skeleton_window.h"

int main() {
    nuvra::log::init_logging();
    constexpr const char* target = "nuvra::main";
    NUVRA_LOG_INFO(target, "Nuvra {} starting", NUVRA_VERSION);
    if (const auto& profile = nuvra::appdata::profile_dir())
        NUVRA_LOG_DEBUG_F(target, ({{"path", profile->string()}}), "profile folder");

    auto result = nuvra::main::run_skeleton_window();
    if (!result) NUVRA_LOG_ERROR_F(target, ({{"e", result.error().text()}}), "window failed");
    nuvra::log::flush_logging();
    return result ? 0 : 1;
}
