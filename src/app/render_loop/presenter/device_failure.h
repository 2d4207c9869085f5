// What happens when the GPU fails under the running program: an uncaptured GPU error or a lost
// device becomes an error line and the failure report, which ends the program. Installed on the
// device "nuvra-main" once it exists. The handlers run on whichever thread found the failure.
#pragma once

#include <string>
#include <string_view>

#include "gpu/device.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::presenter {

void install_device_failure_handlers(gpu::Device& device, native::shell::SharedWindowState& state);

// True once any device of the process was lost.
bool device_was_lost();

// The device-lost report: the UI text chosen by the memory verdict and the headset, with
// "{message}{video memory}" as its details.
std::string device_lost_report(std::string_view message, bool headset_in_use);

}  // namespace nuvra::app::render_loop::presenter
