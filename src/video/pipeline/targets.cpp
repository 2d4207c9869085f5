// Render targets and eye textures: kept at the render, eye and output sizes, with every bind group
// that samples them. A rebuild runs inside its own GPU error scopes; out of memory lowers a pixel
// budget and tries again, so a large window on a small GPU shows a softer picture, not none.
#include <cmath>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

constexpr std::uint64_t kSmallestBudget = 230'400;  // 640 x 360

using gpu::TextureUsage;

Result<Tex> eye_texture(gpu::Device& device, std::string_view label, PixelSize size, gpu::Format format, TextureUsage usage) {
    return make_texture(device, {.label = label, .size = {raised(size.width), raised(size.height), 1}, .format = format,
                                 .usage = usage});
}

// The eye targets at `eye`: the two eyes, their sharpened copies and the mesh warp's depth.
Result<void> build_eye_targets(State& s, PixelSize eye) {
    Targets& t = s.targets;
    // Freed first, so that a resize never needs the old and the new memory at once.
    t.left = {}, t.right = {}, t.sharp_left = {}, t.sharp_right = {}, t.mesh_depth = {};
    constexpr auto kEye = TextureUsage::RenderTarget | TextureUsage::Sampled | TextureUsage::CopySrc | TextureUsage::CopyDst;
    constexpr auto kSharp = TextureUsage::Storage | TextureUsage::Sampled | TextureUsage::CopySrc;
    auto left = eye_texture(*s.device, "pipeline-left-eye", eye, gpu::Format::Rgba16Float, kEye);
    if (!left) return std::unexpected(left.error());
    auto right = eye_texture(*s.device, "pipeline-right-eye", eye, gpu::Format::Rgba16Float, kEye);
    if (!right) return std::unexpected(right.error());
    auto sharp_left = eye_texture(*s.device, "sharp-left", eye, gpu::Format::Rgba16Float, kSharp);
    if (!sharp_left) return std::unexpected(sharp_left.error());
    auto sharp_right = eye_texture(*s.device, "sharp-right", eye, gpu::Format::Rgba16Float, kSharp);
    if (!sharp_right) return std::unexpected(sharp_right.error());
    auto depth = eye_texture(*s.device, "pipeline-mesh-depth", eye, gpu::Format::Depth32Float, TextureUsage::RenderTarget);
    if (!depth) return std::unexpected(depth.error());
    t.left = std::move(*left), t.right = std::move(*right);
    t.sharp_left = std::move(*sharp_left), t.sharp_right = std::move(*sharp_right);
    t.mesh_depth = std::move(*depth);
    t.eye_size = eye;
    ++t.generation;
    return {};
}

// Everything that follows the render size, in one attempt.
Result<void> rebuild_targets(State& s, PixelSize view, bool capped, PixelSize cap, PixelSize eye) {
    Targets& t = s.targets;
    t.view_size = view;
    t.capped = capped;
    t.cap = cap;
    t.colour = {}, t.colour_second = {}, t.filtered = {};
    t.left = {}, t.right = {}, t.sharp_left = {}, t.sharp_right = {}, t.mesh_depth = {};
    const gpu::Extent3D size{view.width, view.height, 1};
    auto colour = make_texture(*s.device, {.label = "pipeline-color", .size = size, .format = gpu::Format::Rgba16Float,
                                           .usage = TextureUsage::Sampled | TextureUsage::Storage | TextureUsage::RenderTarget});
    if (!colour) return std::unexpected(colour.error());
    auto second = colour->texture.create_view({.label = "pipeline-color"});
    if (!second) return std::unexpected(second.error());
    auto filtered = make_texture(*s.device, {.label = "pipeline-filtered-color", .size = size, .format = gpu::Format::Rgba16Float,
                                             .usage = TextureUsage::CopySrc | TextureUsage::Sampled | TextureUsage::Storage |
                                                      TextureUsage::RenderTarget});
    if (!filtered) return std::unexpected(filtered.error());
    t.colour = std::move(*colour);
    t.colour_second = std::move(*second);
    t.filtered = std::move(*filtered);
    ++t.generation;
    if (auto ok = s.filter.bind(*s.device, t.colour_second, t.filtered.view); !ok) return ok;
    if (auto ok = build_eye_targets(s, capped ? cap : eye); !ok) return ok;
    if (auto ok = build_split_groups(s); !ok) return ok;
    if (auto ok = build_warp_groups(s); !ok) return ok;
    if (auto ok = build_sharpen_groups(s); !ok) return ok;
    if (auto ok = build_packing_bind_groups(s); !ok) return ok;
    write_sharpen_uniform(s);
    write_view_framing_uniforms(s);
    return {};
}

// The memory of the size-dependent targets, from their formats and sizes.
std::uint64_t target_memory_bytes(const Targets& t) {
    std::uint64_t total = 0;
    for (const Tex* tex : {&t.colour, &t.filtered, &t.left, &t.right, &t.sharp_left, &t.sharp_right, &t.mesh_depth}) {
        if (!*tex) continue;
        const auto& desc = tex->texture.desc();
        total += std::uint64_t{desc.size.width} * desc.size.height * gpu::format_texel_bytes(desc.format);
    }
    return total;
}

struct Outcome {
    std::optional<gpu::GpuError> out_of_memory;
    std::optional<gpu::GpuError> validation;
};

// Runs `attempt` between a pushed validation and out-of-memory scope and reports what they caught.
template <class Attempt>
Outcome in_error_scopes(gpu::Device& device, Attempt&& attempt) {
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::OutOfMemory);
    (void)attempt();
    Outcome outcome;
    outcome.out_of_memory = device.pop_error_scope();
    outcome.validation = device.pop_error_scope();
    return outcome;
}

}  // namespace

PixelSize budgeted_size(PixelSize wanted, std::optional<std::uint64_t> budget) {
    PixelSize size{raised(wanted.width), raised(wanted.height)};
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (!budget || pixels <= *budget) return size;
    const double scale = std::sqrt(static_cast<double>(*budget) / static_cast<double>(pixels));
    auto side = [&](std::uint32_t v) {
        const double scaled = std::trunc(v * scale);
        return raised(static_cast<std::uint32_t>(std::clamp(scaled, 0.0, 4294967295.0)));
    };
    return {side(size.width), side(size.height)};
}

std::optional<std::uint64_t> lowered_budget(std::uint64_t pixels, std::optional<std::uint64_t> held) {
    if (pixels <= kSmallestBudget) return std::nullopt;
    const std::uint64_t budget = pixels < 460'802 ? kSmallestBudget : pixels / 2;
    if (held && budget >= *held) return held;
    return budget;
}

void ensure_render_targets(State& s, const FramingRequest& request) {
    Targets& t = s.targets;
    for (;;) {
        const PixelSize wanted{raised(request.render.width), raised(request.render.height)};
        const PixelSize view = budgeted_size(wanted, t.pixel_budget);
        PixelSize cap{raised(request.cap.width), raised(request.cap.height)};
        if (request.capped && view != wanted) {
            cap = {raised(static_cast<std::uint32_t>(std::uint64_t{cap.width} * view.width / wanted.width)),
                   raised(static_cast<std::uint32_t>(std::uint64_t{cap.height} * view.height / wanted.height))};
        }
        const bool same_kind = request.capped == t.capped && (!request.capped || cap == t.cap);
        if (t.colour && view == t.view_size && same_kind) return;
        t.uncapped = request.capped ? t.uncapped : wanted;
        const PixelSize eye = edited_size(s, eye_size_for(s.view.view_mode, view));
        const Outcome outcome = in_error_scopes(*s.device, [&] { return rebuild_targets(s, view, request.capped, cap, eye); });
        if (!outcome.out_of_memory && !outcome.validation) {
            NUVRA_LOG_DEBUG(kLogTarget, "render targets: canvas {}x{}, sphere view {}, {} MiB", view.width, view.height,
                            request.capped ? fmt::format("{}x{}", cap.width, cap.height) : std::string("none"),
                            target_memory_bytes(t) >> 20);
            return;
        }
        if (!outcome.out_of_memory) {
            // A size beyond the device's limits or a wrong binding: the caller's fault, not retried.
            NUVRA_LOG_ERROR(kLogTarget, "render targets: {}", gpu::describe_gpu_error(*outcome.validation));
            t.failure = RenderTargetFailure{"render targets", gpu::describe_gpu_error(*outcome.validation)};
            return;
        }
        const std::string text = gpu::describe_gpu_error(*outcome.out_of_memory);
        const std::uint64_t pixels = std::uint64_t{view.width} * view.height;
        const auto budget = lowered_budget(pixels, t.pixel_budget);
        if (!budget) {
            t.failure = RenderTargetFailure{"render targets", text};
            return;
        }
        t.pixel_budget = budget;
        const PixelSize next = budgeted_size(view, budget);
        NUVRA_LOG_WARN(kLogTarget, "{}; retrying at {}x{}", text, next.width, next.height);
    }
}

void prepare_eye_textures(State& s) {
    if (!s.targets.colour) return;  // made with the render targets
    const PixelSize wanted = wanted_eye_size(s);
    if (s.targets.left && wanted == s.targets.eye_size) return;
    const Outcome outcome = in_error_scopes(*s.device, [&]() -> Result<void> {
        if (auto ok = build_eye_targets(s, wanted); !ok) return ok;
        if (auto ok = build_sharpen_groups(s); !ok) return ok;
        return build_packing_bind_groups(s);
    });
    write_sharpen_uniform(s);
    if (!outcome.out_of_memory) {
        if (outcome.validation) {
            NUVRA_LOG_ERROR(kLogTarget, "eye textures: {}", gpu::describe_gpu_error(*outcome.validation));
            s.targets.failure = RenderTargetFailure{"eye textures", gpu::describe_gpu_error(*outcome.validation)};
        }
        return;
    }
    const std::string text = gpu::describe_gpu_error(*outcome.out_of_memory);
    const PixelSize view = s.targets.view_size;
    const auto budget = lowered_budget(std::uint64_t{view.width} * view.height, s.targets.pixel_budget);
    if (!budget) {
        s.targets.failure = RenderTargetFailure{"eye textures", text};
        return;
    }
    s.targets.pixel_budget = budget;
    const PixelSize next = budgeted_size(view, budget);
    NUVRA_LOG_WARN(kLogTarget, "{}; retrying at {}x{}", text, next.width, next.height);
    // The whole set is remade at the smaller size; the eyes then follow it.
    s.targets.colour = {};
    ensure_render_targets(s, {.capped = s.targets.capped, .cap = s.targets.cap, .render = next});
}

Result<bool> ensure_subtitle_texture(State& s) {
    const PixelSize out = s.view.output_size;
    PixelSize size = out;
    switch (s.view.packing.eye_share) {
        case Packing::EyeShare::Whole: break;
        case Packing::EyeShare::HalfWidth: size.width = out.width / 2; break;
        case Packing::EyeShare::HalfHeight: size.height = out.height / 2; break;
        case Packing::EyeShare::FramePacked:
            size.height = static_cast<std::uint32_t>(std::clamp(std::round(out.height * 0.4897959232330322), 0.0, 4294967295.0));
            break;
    }
    if (size.width < 3) size.width = 2;
    if (size.height == 0) size.height = 1;
    if (s.targets.subtitle && size == s.targets.subtitle_size) return false;
    if (auto made = make_subtitle_texture(s, size, 1); !made) return std::unexpected(made.error());
    return true;
}

Result<void> make_subtitle_texture(State& s, PixelSize size, std::uint32_t layers) {
    auto texture = s.device->create_texture({.label = "pipeline-subtitle", .size = {size.width, size.height, layers},
                                             .format = gpu::Format::Rgba8UnormSrgb,
                                             .usage = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::Sampled |
                                                      TextureUsage::RenderTarget});
    if (!texture) return std::unexpected(texture.error());
    auto view = texture->create_view({.label = "pipeline-subtitle", .dimension = gpu::ViewDimension::D2Array});
    if (!view) return std::unexpected(view.error());
    const std::vector<std::byte> zeros(std::size_t{size.width} * size.height * 4 * layers);
    s.queue.write_texture({.texture = &*texture}, zeros, {.bytes_per_row = size.width * 4, .rows_per_image = size.height},
                          {size.width, size.height, layers});
    s.targets.subtitle = {std::move(*texture), std::move(*view)};
    s.targets.subtitle_size = size;
    s.targets.subtitle_layers = layers;
    return {};
}

}  // namespace nuvra::video::pipeline::internal
