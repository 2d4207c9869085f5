#include <algorithm>
#include <cmath>

#include "app/render_loop/presenter/render_targets.h"

namespace nuvra::app::render_loop::presenter {
namespace {

std::uint32_t at_least_two(std::uint32_t value) { return value < 3 ? 2 : value; }

bool shows_both_eyes_across(settings::OutputMode mode) {
    return mode == settings::OutputMode::Sbs || mode == settings::OutputMode::SbsFull;
}

}  // namespace

EyeSize per_eye_output_size(const OutputTargets& targets) {
    if (targets.leia_ring_view) return *targets.leia_ring_view;
    if (targets.katanga_pair) return {std::max(targets.katanga_pair->width / 2, 1u), targets.katanga_pair->height};
    if (targets.frame_packed_view) return *targets.frame_packed_view;
    EyeSize size = targets.surface;
    if (shows_both_eyes_across(targets.mode)) size.width = std::max(size.width / 2, 1u);
    return size;
}

RenderSize fit_render_size(RenderSize size, std::optional<std::uint64_t> budget) {
    size.width = at_least_two(size.width);
    size.height = at_least_two(size.height);
    size.upscale_width = at_least_two(size.upscale_width);
    size.upscale_height = at_least_two(size.upscale_height);
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * size.height;
    if (!budget || pixels <= *budget) return size;
    const double s = std::sqrt(static_cast<double>(*budget) / static_cast<double>(pixels));
    const std::uint32_t width = at_least_two(static_cast<std::uint32_t>(std::floor(size.width * s)));
    const std::uint32_t height = at_least_two(static_cast<std::uint32_t>(std::floor(size.height * s)));
    if (size.upscale && (width != size.width || height != size.height)) {
        size.upscale_width = at_least_two(static_cast<std::uint32_t>(std::uint64_t{size.upscale_width} * width / size.width));
        size.upscale_height =
            at_least_two(static_cast<std::uint32_t>(std::uint64_t{size.upscale_height} * height / size.height));
    }
    size.width = width;
    size.height = height;
    return size;
}

}  // namespace nuvra::app::render_loop::presenter
