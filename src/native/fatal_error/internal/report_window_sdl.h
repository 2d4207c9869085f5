// The report child's window, drawn with SDL's software renderer and SDL_ttf.
#pragma once

#include <memory>

#include "native/fatal_error/report_child.h"

namespace nuvra::native::fatal_error::internal {

std::unique_ptr<ReportWindow> make_sdl_report_window();

}  // namespace nuvra::native::fatal_error::internal
