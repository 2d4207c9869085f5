#include "gpu/display_color.h"

#include <cstdlib>
#include <string_view>

#include "logging/logging.h"

namespace nuvra::gpu {

bool is_switch_on(const char* value) { return value && std::string_view(value) == "1"; }

bool force_sdr() {
    static const bool is_forced = [] {  // one-time initialisation guard of C++
        const bool on = is_switch_on(std::getenv("NUVRA_FORCE_SDR"));
        if (on) NUVRA_LOG_INFO("nuvra::gpu::display_color", "{} is set: the display is treated as SDR", "NUVRA_FORCE_SDR");
        return on;
    }();
    return is_forced;
}

}  // namespace nuvra::gpu
