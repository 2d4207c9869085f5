// Two soft transitions over the output, drawn with one small pipeline (the veil pass). The cover
// dissolve keeps a copy of the picture that was on screen when a change was asked for and fades
// it out over the new picture in 250 ms. The held-picture veil blends a new pair of pictures into
// standing eye targets over 200 ms (ease in and out) and then copies them in exactly. Render
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/gpu.h"

namespace nuvra::app::render_loop::presenter {

using VeilClock = std::chrono::steady_clock;

// Opacity of one held-picture veil frame: (f - p) / (1 - p) where f is the eased progress now and
// p the share already drawn; 1 once p reached 1.
float veil_step_opacity(float eased, float drawn);
// Eased progress of a held-picture veil after `elapsed`: t = elapsed / 200 ms, (3 - 2t) t^2.
float veil_progress(std::chrono::nanoseconds elapsed);

class VeilLayer {
public:
    // The cover dissolve: asks for the picture on screen to be held at the next advance, and the
    // dissolve to start at `start`.
    void request_hold(VeilClock::time_point start);
    // Starts the fade of a held picture (the held picture stays until the fade ends).
    void start_dissolve(VeilClock::time_point start);
    bool active() const { return phase_ != Phase::Idle; }

    // Once per frame: takes the hold from `source` when one was asked for, else draws the held
    // picture over `target` with the dissolve's opacity (skipped while the sizes or formats
    // differ) and ends the dissolve after 250 ms. Errors: the hold's copy or the veil pass could
    // not be made (the hold is dropped, or the dissolve ends at once).
    Result<void> advance_cover_dissolve(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture* source,
                                        const gpu::Texture& target, const gpu::TextureView& target_view,
                                        VeilClock::time_point now);

    // The held-picture veil: the pair blended into `left` and `right` (which keep their content)
    // over 200 ms; the pair is dropped when a target changes size or format. Errors: the pair
    // could not be held (nothing is held), or its veil pass could not be made (the pair is then
    // copied in at once, as at the veil's end).
    Result<void> hold_pictures(gpu::Device& device, gpu::Texture left, gpu::Texture right, VeilClock::time_point start);
    Result<void> advance_held_pictures(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture& left,
                                       const gpu::TextureView& left_view, const gpu::Texture& right,
                                       const gpu::TextureView& right_view, VeilClock::time_point now);
    bool holds_pictures() const { return held_pair_.has_value(); }

    // Records the pass "veil" over `target_view`: held x k + target x (1 - k), k held to 0..1.
    Result<void> draw(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::BindGroup& held,
                      const gpu::TextureView& target_view, gpu::Format format, float opacity);
    // The veil pipelines made so far, one per target format.
    std::size_t pipeline_count() const { return pipelines_.size(); }

private:
    enum class Phase : std::uint8_t { Idle, HoldRequested, Dissolving };
    struct Held {
        gpu::Texture texture;
        gpu::TextureView view;
        gpu::BindGroup group;
    };
    Result<void> ensure_resources(gpu::Device& device);
    // The copy of `source` the dissolve fades out (none without a source).
    Result<void> take_cover(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture* source);
    Result<Held> make_held(gpu::Device& device, gpu::Texture texture);

    Phase phase_ = Phase::Idle;
    bool hold_taken_ = false;
    VeilClock::time_point start_{};
    std::optional<Held> cover_;
    struct HeldPair {
        Held left, right;
        VeilClock::time_point start;
        float drawn = 0;
    };
    std::optional<HeldPair> held_pair_;

    gpu::BindGroupLayout layout_;
    gpu::PipelineLayout pipeline_layout_;
    gpu::Sampler sampler_;
    gpu::ShaderModule module_;
    std::vector<std::pair<gpu::Format, gpu::RenderPipeline>> pipelines_;
};

}  // namespace nuvra::app::render_loop::presenter
