#include "app/render_loop/presenter/veil.h"

#include <algorithm>

#include "app/render_loop/presenter/full_target.h"
#include "app/render_loop/presenter/shaders/veil.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;

constexpr auto kDissolve = 250ms;
constexpr auto kHeldVeil = 200ms;

bool same_shape(const gpu::Texture& a, const gpu::Texture& b) {
    return a.desc().size == b.desc().size && a.desc().format == b.desc().format;
}

void copy_whole(gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to) {
    encoder.copy_texture_to_texture({.texture = &from}, {.texture = &to}, from.desc().size);
}

}  // namespace

float veil_progress(std::chrono::nanoseconds elapsed) {
    const float t = std::clamp(std::chrono::duration<float>(elapsed) / std::chrono::duration<float>(kHeldVeil), 0.0f, 1.0f);
    return (3.0f - 2.0f * t) * t * t;
}

float veil_step_opacity(float eased, float drawn) {
    if (drawn >= 1.0f) return 1.0f;
    return std::clamp((eased - drawn) / (1.0f - drawn), 0.0f, 1.0f);
}

void VeilLayer::request_hold(VeilClock::time_point start) {
    phase_ = Phase::HoldRequested;
    hold_taken_ = false;
    start_ = start;
}

void VeilLayer::start_dissolve(VeilClock::time_point start) {
    phase_ = Phase::Dissolving;
    start_ = start;
}

Result<void> VeilLayer::ensure_resources(gpu::Device& device) {
    if (layout_) return {};
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::SampledTexture},
        {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
    };
    auto layout = device.create_bind_group_layout({.label = "veil", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    auto pipeline_layout = layout_over(device, "veil", *layout);
    auto sampler = device.create_sampler({.label = "veil", .mag_filter = gpu::FilterMode::Linear,
                                          .min_filter = gpu::FilterMode::Linear, .lod_max_clamp = 32.0f});
    auto module = device.create_shader_module({.label = "veil", .entries = shaders::veil().entries});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    if (!sampler) return std::unexpected(sampler.error());
    if (!module) return std::unexpected(module.error());
    layout_ = std::move(*layout);
    pipeline_layout_ = std::move(*pipeline_layout);
    sampler_ = std::move(*sampler);
    module_ = std::move(*module);
    return {};
}

Result<VeilLayer::Held> VeilLayer::make_held(gpu::Device& device, gpu::Texture texture) {
    auto view = device.create_texture_view(texture);
    if (!view) return std::unexpected(view.error());
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &*view}, {.binding = 1, .sampler = &sampler_}};
    auto group = device.create_bind_group({.label = "veil held", .layout = &layout_, .entries = entries});
    if (!group) return std::unexpected(group.error());
    return Held{std::move(texture), std::move(*view), std::move(*group)};
}

Result<void> VeilLayer::draw(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::BindGroup& held,
                             const gpu::TextureView& target_view, gpu::Format format, float opacity) {
    if (auto ready = ensure_resources(device); !ready) return ready;
    auto cached = std::find_if(pipelines_.begin(), pipelines_.end(), [&](const auto& p) { return p.first == format; });
    if (cached == pipelines_.end()) {
        constexpr gpu::BlendComponent kByConstant{gpu::BlendFactor::Constant, gpu::BlendFactor::OneMinusConstant,
                                                  gpu::BlendOperation::Add};
        auto pipeline = full_target_pipeline(device, "veil", pipeline_layout_, module_, "fs_main", format,
                                             gpu::BlendState{kByConstant, kByConstant});
        if (!pipeline) return std::unexpected(pipeline.error());
        pipelines_.emplace_back(format, std::move(*pipeline));
        cached = std::prev(pipelines_.end());
    }
    const double k = std::clamp(opacity, 0.0f, 1.0f);
    const gpu::RenderPassColorAttachment target[] = {{.view = &target_view, .load_op = gpu::LoadOp::Load}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "veil", .color_attachments = target});
    pass.set_pipeline(cached->second);
    pass.set_bind_group(0, held);
    pass.set_blend_constant({k, k, k, k});
    pass.draw(3);
    pass.end();
    return {};
}

Result<void> VeilLayer::take_cover(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture* source) {
    if (!source) {
        cover_.reset();
        return {};
    }
    if (auto ready = ensure_resources(device); !ready) {
        cover_.reset();
        return ready;
    }
    if (!cover_ || !same_shape(cover_->texture, *source)) {
        cover_.reset();
        auto texture = device.create_texture({.label = "cover dissolve held",
                                              .size = source->desc().size,
                                              .format = source->desc().format,
                                              .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled});
        if (!texture) return std::unexpected(texture.error());
        auto held = make_held(device, std::move(*texture));
        if (!held) return std::unexpected(held.error());
        cover_ = std::move(*held);
    }
    copy_whole(encoder, *source, cover_->texture);
    return {};
}

Result<void> VeilLayer::advance_cover_dissolve(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture* source,
                                               const gpu::Texture& target, const gpu::TextureView& target_view,
                                               VeilClock::time_point now) {
    if (phase_ == Phase::HoldRequested && !hold_taken_) {
        hold_taken_ = true;
        return take_cover(device, encoder, source);
    }
    if (phase_ != Phase::Dissolving) return {};
    const float t = std::chrono::duration<float>(now - start_) / std::chrono::duration<float>(kDissolve);
    if (t >= 1.0f) {
        phase_ = Phase::Idle;
        cover_.reset();
        return {};
    }
    if (!cover_ || !same_shape(cover_->texture, target)) return {};
    auto drawn = draw(device, encoder, cover_->group, target_view, target.desc().format, 1.0f - t);
    if (!drawn) {  // a dissolve that cannot be drawn is over: the new picture shows at once
        phase_ = Phase::Idle;
        cover_.reset();
    }
    return drawn;
}

Result<void> VeilLayer::hold_pictures(gpu::Device& device, gpu::Texture left, gpu::Texture right,
                                      VeilClock::time_point start) {
    held_pair_.reset();
    if (auto ready = ensure_resources(device); !ready) return ready;
    auto held_left = make_held(device, std::move(left));
    if (!held_left) return std::unexpected(held_left.error());
    auto held_right = make_held(device, std::move(right));
    if (!held_right) return std::unexpected(held_right.error());
    held_pair_ = HeldPair{std::move(*held_left), std::move(*held_right), start, 0.0f};
    return {};
}

Result<void> VeilLayer::advance_held_pictures(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture& left,
                                              const gpu::TextureView& left_view, const gpu::Texture& right,
                                              const gpu::TextureView& right_view, VeilClock::time_point now) {
    if (!held_pair_) return {};
    if (!same_shape(held_pair_->left.texture, left) || !same_shape(held_pair_->right.texture, right)) {
        held_pair_.reset();
        return {};
    }
    const float eased = veil_progress(now - held_pair_->start);
    if (eased >= 1.0f) {
        copy_whole(encoder, held_pair_->left.texture, left);
        copy_whole(encoder, held_pair_->right.texture, right);
        held_pair_.reset();
        return {};
    }
    const float k = veil_step_opacity(eased, held_pair_->drawn);
    if (k <= 0.0f) return {};
    auto drawn = draw(device, encoder, held_pair_->left.group, left_view, left.desc().format, k);
    if (drawn) drawn = draw(device, encoder, held_pair_->right.group, right_view, right.desc().format, k);
    if (!drawn) {  // the pair goes in at once, as at the end of the veil
        copy_whole(encoder, held_pair_->left.texture, left);
        copy_whole(encoder, held_pair_->right.texture, right);
        held_pair_.reset();
        return drawn;
    }
    held_pair_->drawn = eased;
    return {};
}

}  // namespace nuvra::app::render_loop::presenter
