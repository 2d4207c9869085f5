#include "video/pipeline/edit_chain/params/source_rect.h"

#include <algorithm>
#include <cmath>

namespace nuvra::video::pipeline::edit_chain {

EyeRect eye_source_rect(settings::ViewMode mode, std::uint32_t eye, std::int32_t shift, std::int32_t offset, std::uint32_t size) {
    using settings::ViewMode;
    const float n = static_cast<float>(std::max(size, 2u));
    switch (mode) {
        case ViewMode::SbsHalf: case ViewMode::SbsFull: {
            const float limit = 1 - 1 / n;
            const float s = std::clamp(static_cast<float>(shift) / n, -limit, limit);
            return {0.5f, 1 - std::abs(s), eye == 0 ? 0.0f : 0.5f, eye == 0 ? std::max(s, 0.0f) : std::max(-s, 0.0f)};
        }
        case ViewMode::TbHalf: case ViewMode::TbFull: {
            const float sh = static_cast<float>(shift), off = static_cast<float>(offset);
            const float e = std::clamp(0.5f - sh / (2 * n) + off / n, 1 / n, 1.0f);
            const float b = std::min(1 - std::min(1 / n, 0.5f), std::max(0.0f, 0.5f + sh / (2 * n) + off / n));
            const float h = std::min(e, 1 - b);
            return {1, h, 0, eye == 0 ? e - h : b};
        }
        case ViewMode::RowInterleaved:
            return {1, 2 * std::floor(n / 2) / n, 0, eye == 0 ? -0.5f / n : 0.5f / n};
        default: return {};
    }
}

}  // namespace nuvra::video::pipeline::edit_chain
