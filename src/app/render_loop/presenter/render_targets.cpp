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

EyeSize render_size_for(EyeSize source, settings::ViewMode layout, EyeSize eye_output, settings::RenderResolution choice) {
    using settings::RenderResolution;
    if (choice == RenderResolution::Native || source.width < 4 || source.height < 4) return source;
    double eye_w = source.width, eye_h = source.height;
    if (layout == settings::ViewMode::SbsFull || layout == settings::ViewMode::Rgbd) eye_w /= 2;
    if (layout == settings::ViewMode::TbFull) eye_h /= 2;
    double scale = 1.0;
    if (choice == RenderResolution::Auto) {
        if (eye_output.width == 0 || eye_output.height == 0) return source;
        scale = std::min({1.0, eye_output.width / eye_w, eye_output.height / eye_h});
    } else {
        const double cap = choice == RenderResolution::P1440 ? 1440 : choice == RenderResolution::P1080 ? 1080
                           : choice == RenderResolution::P720 ? 720 : 480;
        scale = std::min(1.0, cap / eye_h);
    }
    if (scale >= 1.0) return source;
    const auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::lround(v * scale)) & ~1u);
    };
    return {side(source.width), side(source.height)};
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
