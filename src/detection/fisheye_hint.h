// Fisheye lenses named in file and folder names (_fisheye190, Trip mkx22.mp4, ...). The pattern
// list is compiled once, on first use, and then only read; any thread may call these functions.
#pragma once

#include <optional>
#include <string_view>

#include "detection/format.h"

namespace nuvra::detection {

// The projection of the first fisheye pattern that matches anywhere in `name`, if any.
std::optional<Projection> fisheye_hint(std::string_view name);

}  // namespace nuvra::detection
