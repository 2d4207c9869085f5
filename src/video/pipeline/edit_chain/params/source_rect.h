// Where one eye lies inside a packed stereo frame, in fractions of the frame, for the frame's
// packing, the eye and the eye gap values (vertical shift and split offset in lines). Pure; any
// thread.
#pragma once

#include <cstdint>

#include "settings/view_mode.h"

namespace nuvra::video::pipeline::edit_chain {

struct EyeRect {
    float scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
    bool operator==(const EyeRect&) const = default;
};

// `eye` 0 is the first (left or top) eye; `size` the frame height in lines.
EyeRect eye_source_rect(settings::ViewMode mode, std::uint32_t eye, std::int32_t shift, std::int32_t offset,
                        std::uint32_t size);

}  // namespace nuvra::video::pipeline::edit_chain
