// The opening-view search: its stages, their time limits and the decision.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/splat/render/opening.h"

namespace nuvra::video::splat::render {
namespace {

constexpr const char* kTarget = "nuvra::splat";
constexpr std::size_t kMostCandidates = 112, kMostBatch = 16;
constexpr std::uint32_t kTileWidth = kUprightWidth, kTileHeight = kUprightHeight;
constexpr float kStepBacks[8] = {0.03f, 0.06f, 0.1f, 0.15f, 0.2f, 0.3f, 0.45f, 0.6f};

using Vec3 = std::array<float, 3>;
using Seconds = std::chrono::duration<double>;

enum class Stage : std::uint8_t { Survey = 0, Refine = 1, Upright = 2, StepBack = 3, Finished = 4 };

// One "splat-upright" worker and the answer it leaves.
struct UprightJob {
    struct Answer {
        std::atomic<bool> is_done{false};
        std::optional<UprightEstimate> estimate;
    };
    std::shared_ptr<Answer> answer;
    NamedThread thread;
};

struct Ladder {
    std::vector<CandidateView> steps;
    std::size_t next = 0;  // the first step not yet launched
    float reference_cost = 0;
    MeasuredProbe best;
};

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool cost_less(const MeasuredProbe& a, const MeasuredProbe& b) {
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits ^ ((bits >> 31) & 0x7FFFFFFF);
    };
    return key(probe_cost(a.score)) < key(probe_cost(b.score));
}

bool is_kept(const MeasuredProbe& probe) { return is_usable(probe.score) && probe.view.kind != kNoView; }

std::string seconds_text(Clock::duration d) { return fmt::format("{:.1f}s", Seconds(d).count()); }

}  // namespace

struct SceneOpening {
    OpeningProbes probes;
    gpu::Texture tile;              // "splat offscreen tile"
    gpu::TextureView tile_view;
    gpu::Buffer tile_readback;      // "splat offscreen tile readback"
    std::vector<CandidateView> candidates;
    std::size_t candidates_left = 0;
    std::vector<MeasuredProbe> results;
    bool framed_launched = false, framed_probed = false;
    ProbeScore framed_score;
    Clock::time_point started_at = Clock::now();
    Stage stage = Stage::Survey;
    bool ignore_batch = false;  // a stage's time ran out while a batch was in flight
    std::vector<CandidateView> refinements;
    std::vector<CandidateView> upright_views;
    std::vector<UprightEstimate> estimates;
    std::optional<std::pair<gpu::SubmissionIndex, CandidateView>> tile_in_flight;
    std::optional<UprightJob> upright_job;
    std::vector<MeasuredProbe> seeds;  // the best last
    std::optional<Ladder> ladder;
    std::optional<MeasuredProbe> overall_best;
    std::uint32_t probes_launched = 0;
    double scored_ms = 0, upright_ms = 0;
    CandidateView framed_view;
    float distance_scale = 1;
    Vec3 initial_up{};
    OpeningResult result;

    ~SceneOpening() {
        // A picture still being read lets its thread run on alone; its answer is dropped.
        if (upright_job && upright_job->thread.joinable()) upright_job->thread.detach();
    }
};

void SceneOpeningDeleter::operator()(SceneOpening* opening) const { delete opening; }

namespace {

double elapsed_ms(const SceneOpening& o) { return std::chrono::duration<double, std::milli>(Clock::now() - o.started_at).count(); }

void launch(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device, SplatSceneGpu& scene,
            std::span<const CandidateView> views, bool& launched) {
    const std::size_t count = launch_opening_probes(o.probes, r, queue, device, scene, views);
    o.probes_launched += static_cast<std::uint32_t>(count);
    launched = launched || count > 0;
}

// ---- Stage steps ----

void finish_survey(SceneOpening& o) {
    std::sort(o.results.begin(), o.results.end(), cost_less);
    for (std::size_t i = 0; i < std::min<std::size_t>(6, o.results.size()); ++i)
        for (CandidateView& v : refinement_variants(o.results[i].view, o.distance_scale)) o.refinements.push_back(std::move(v));
    o.stage = Stage::Refine;
}

void finish_refinement(SceneOpening& o) {
    o.scored_ms = elapsed_ms(o);
    std::sort(o.results.begin(), o.results.end(), cost_less);
    const std::size_t best = std::min<std::size_t>(6, o.results.size());
    // Taken from the end: the framed view first, then the best results from the sixth up.
    for (std::size_t i = best; i-- > 0;) o.upright_views.push_back(o.results[i].view);
    o.upright_views.push_back(o.framed_view);
    o.stage = Stage::Upright;
}

// Step 5: the vertical the pictures agree on, taken when three or more agree within 20 degrees.
void combine_estimates(SceneOpening& o) {
    const Vec3 current = o.framed_view.camera.up_reference;
    const auto consensus = combine_verticals(o.estimates, current);
    if (!consensus || consensus->agreeing < 3) return;
    const float angle = std::acos(std::clamp(dot(consensus->up, current), -1.0f, 1.0f)) * 57.29578f;
    const bool is_taken = angle <= 20.0f;
    NUVRA_LOG_INFO(kTarget, "splat: scene vertical read off {} of {} pictures, {} degrees from the estimate, {}", consensus->agreeing,
                   o.estimates.size(), fmt::format("{:.1f}", angle), is_taken ? "taken" : "left");
    if (!is_taken) return;
    o.framed_view.camera = reorient_camera_up(o.framed_view.camera, consensus->up);
    for (MeasuredProbe& m : o.results) m.view.camera = reorient_camera_up(m.view.camera, consensus->up);
}

void finish_upright(SceneOpening& o) {
    o.upright_ms = elapsed_ms(o);
    combine_estimates(o);
    std::sort(o.results.begin(), o.results.end(), cost_less);
    const std::size_t best = std::min<std::size_t>(5, o.results.size());
    for (std::size_t i = best; i-- > 0;) o.seeds.push_back(o.results[i]);  // the best is taken first, from the end
    o.stage = Stage::StepBack;
}

// Renders a view as the 640 x 360 picture the vertical is read from.
void render_tile(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device, SplatSceneGpu& scene,
                 const CandidateView& view) {
    StereoCamera camera = view.camera;
    camera.aspect = 1.7777778f;
    auto encoder = device.create_command_encoder({.label = "splat offscreen tile"});
    if (!encoder) return;
    const std::uint32_t offset = write_splat_view_uniforms(queue, scene, build_splat_view(camera, kCentreEye, kTileWidth, kTileHeight),
                                                           kTileWidth, kTileHeight, r.key_scale_coarse, 0);
    encode_splat_compute_pass(r, *encoder, scene, offset);
    encode_splat_raster_pass(r, *encoder, scene, offset, 0,
                             {.clear = {0, 0, 0, 1}, .view = &o.tile_view, .width = kTileWidth, .height = kTileHeight});
    encoder->copy_texture_to_buffer({.texture = &o.tile}, o.tile_readback, {.bytes_per_row = kTileWidth * 4, .rows_per_image = kTileHeight},
                                    {kTileWidth, kTileHeight, 1});
    auto commands = encoder->finish();
    if (!commands) return;
    o.tile_in_flight.emplace(queue.submit(std::move(*commands)), view);
}

void start_upright_thread(SceneOpening& o, const CandidateView& view) {
    const std::span<const std::byte> mapped = o.tile_readback.mapped();
    if (mapped.size() < std::size_t{kTileWidth} * kTileHeight * 4) return;  // no picture: no estimate
    UprightRequest request{.fov_y = view.camera.fov_y, .right = view.camera.right, .up = view.camera.up,
                           .forward = view.camera.forward};
    request.picture.resize(std::size_t{kTileWidth} * kTileHeight * 4);
    std::memcpy(request.picture.data(), mapped.data(), request.picture.size());
    auto answer = std::make_shared<UprightJob::Answer>();
    auto thread = NamedThread::start("splat-upright", [answer, request = std::move(request)]() mutable {
        answer->estimate = build_splat_segments(std::move(request));
        answer->is_done.store(true, std::memory_order_release);
    });
    if (!thread) {
        NUVRA_LOG_WARN(kTarget, "splat: no thread to read a picture's vertical on: {}", thread.error().text());
        return;
    }
    o.upright_job = UprightJob{std::move(answer), std::move(*thread)};
}

// One step of the upright stage; false when it can only wait.
bool step_upright(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device, SplatSceneGpu& scene,
                  Clock::time_point deadline) {
    if (o.upright_job) {
        if (!o.upright_job->answer->is_done.load(std::memory_order_acquire)) return false;
        o.upright_job->thread.join();
        if (o.upright_job->answer->estimate) o.estimates.push_back(*o.upright_job->answer->estimate);
        o.upright_job.reset();
        return true;
    }
    if (o.tile_in_flight) {
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        if (!queue.queue().wait(o.tile_in_flight->first, std::chrono::duration_cast<std::chrono::nanoseconds>(left))) return false;
        const CandidateView view = o.tile_in_flight->second;
        o.tile_in_flight.reset();
        start_upright_thread(o, view);
        return true;
    }
    if (!o.upright_views.empty()) {
        const CandidateView view = o.upright_views.back();
        o.upright_views.pop_back();
        render_tile(o, r, queue, device, scene, view);
        return true;
    }
    finish_upright(o);
    return true;
}

Ladder ladder_of(const MeasuredProbe& seed, float distance_scale) {
    Ladder ladder{.reference_cost = probe_cost(seed.score), .best = seed};
    const StereoCamera& c = seed.view.camera;
    for (float fraction : kStepBacks) {
        CandidateView step = seed.view;
        for (int k = 0; k < 3; ++k) step.camera.position[k] = c.position[k] - distance_scale * fraction * c.forward[k];
        ladder.steps.push_back(step);
    }
    return ladder;
}

void merge_ladder(SceneOpening& o) {
    if (!o.ladder) return;
    const MeasuredProbe& best = o.ladder->best;
    if (!o.overall_best || best.score.median_depth > o.overall_best->score.median_depth) o.overall_best = best;
    o.ladder.reset();
}

// The probes of a ladder's batch, in ladder order; the first step not accepted ends the ladder.
void take_ladder_probes(SceneOpening& o, const std::vector<MeasuredProbe>& measured) {
    if (!o.ladder) return;
    for (const MeasuredProbe& m : measured) {
        const bool accepted = m.view.kind != kNoView && is_usable(m.score) && probe_cost(m.score) <= o.ladder->reference_cost + 0.585f;
        if (!accepted) {
            merge_ladder(o);
            return;
        }
        o.ladder->best = m;
    }
    if (o.ladder->next >= o.ladder->steps.size()) merge_ladder(o);
}

void decide(SceneOpening& o);

// One step of the step-back stage; false when it can only wait.
bool step_back(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device, SplatSceneGpu& scene,
               std::size_t batch, bool& launched) {
    if (!o.ladder) {
        if (o.seeds.empty()) {
            decide(o);
            return true;
        }
        o.ladder = ladder_of(o.seeds.back(), o.distance_scale);
        o.seeds.pop_back();
    }
    Ladder& ladder = *o.ladder;
    std::vector<CandidateView> views;
    while (ladder.next < ladder.steps.size() && views.size() < batch) {
        const CandidateView& step = ladder.steps[ladder.next++];
        if (step.kind != kNoView) views.push_back(step);
    }
    if (views.empty()) {
        merge_ladder(o);
        return true;
    }
    launch(o, r, queue, device, scene, views, launched);
    return true;
}

void take_measured(SceneOpening& o, std::vector<MeasuredProbe> measured) {
    if (o.ignore_batch) {
        o.ignore_batch = false;
        return;
    }
    if (o.stage == Stage::Survey && !o.framed_probed) {
        if (!measured.empty()) o.framed_score = measured.front().score;
        o.framed_probed = true;
        return;
    }
    if (o.stage == Stage::Survey || o.stage == Stage::Refine) {
        for (MeasuredProbe& m : measured)
            if (is_kept(m)) o.results.push_back(std::move(m));
        return;
    }
    if (o.stage == Stage::StepBack) take_ladder_probes(o, measured);
}

// The stage's limit, counted from the start: its remaining work is dropped.
void apply_time_limits(SceneOpening& o) {
    const double elapsed = elapsed_ms(o);
    const bool in_flight = o.probes.batch.has_value();
    switch (o.stage) {
        case Stage::Survey:
            if (elapsed > 6000 && (o.candidates_left > 0 || !o.framed_probed)) {
                o.candidates_left = 0;
                o.framed_probed = true;
                o.ignore_batch = in_flight;
            }
            break;
        case Stage::Refine:
            if (elapsed > 6000 && !o.refinements.empty()) {
                o.refinements.clear();
                o.ignore_batch = in_flight;
            }
            break;
        case Stage::Upright:
            if (elapsed > 7000) o.upright_views.clear();
            break;
        case Stage::StepBack:
            if (elapsed > 8000 && (!o.seeds.empty() || o.ladder)) {
                o.seeds.clear();
                merge_ladder(o);
                o.ignore_batch = in_flight;
            }
            break;
        case Stage::Finished: break;
    }
}

// One step of the current stage; false when it can only wait for a later frame.
bool step(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device, SplatSceneGpu& scene, std::size_t batch,
          bool& launched, Clock::time_point deadline) {
    switch (o.stage) {
        case Stage::Survey:
            if (!o.framed_launched) {
                o.framed_launched = true;
                launch(o, r, queue, device, scene, std::span(&o.framed_view, 1), launched);
            } else if (o.candidates_left > 0) {
                const std::size_t k = std::min(batch, o.candidates_left);
                o.candidates_left -= k;
                launch(o, r, queue, device, scene, std::span(o.candidates).subspan(o.candidates_left, k), launched);
            } else {
                finish_survey(o);
            }
            return true;
        case Stage::Refine:
            if (!o.refinements.empty()) {
                const std::size_t k = std::min(batch, o.refinements.size());
                const std::vector<CandidateView> views(o.refinements.end() - static_cast<std::ptrdiff_t>(k), o.refinements.end());
                o.refinements.resize(o.refinements.size() - k);
                launch(o, r, queue, device, scene, views, launched);
            } else {
                finish_refinement(o);
            }
            return true;
        case Stage::Upright: return step_upright(o, r, queue, device, scene, deadline);
        case Stage::StepBack: return step_back(o, r, queue, device, scene, batch, launched);
        case Stage::Finished: return false;
    }
    return false;
}

std::string covered_text(const ProbeScore& score) {
    return fmt::format("{:.2f} at {:.0f} % covered", probe_cost(score), score.coverage * 100.0f);
}

void decide(SceneOpening& o) {
    const bool upright_changed = o.framed_view.camera.up_reference != o.initial_up;
    OpeningResult base{.view = o.framed_view, .kind = upright_changed ? o.framed_view.kind : kNoView};
    base.view.target_distance = upright_changed && !o.framed_probed ? std::numeric_limits<float>::quiet_NaN()
                                                                    : o.framed_score.median_depth;
    const std::string total = seconds_text(Clock::now() - o.started_at);
    if (o.overall_best) {
        const MeasuredProbe& best = *o.overall_best;
        const bool framed_wins = o.framed_probed && is_usable(o.framed_score) && probe_cost(o.framed_score) <= probe_cost(best.score);
        if (framed_wins) {
            o.result = base;
        } else {
            o.result = {.view = best.view, .kind = best.view.kind};
            o.result.view.target_distance = best.score.median_depth;
        }
        NUVRA_LOG_INFO(kTarget,
                       "splat: opening view {} ({} views measured in {} - scored by {} ms, upright by {} ms; framed cost {}, found "
                       "cost {} at {} % covered)",
                       framed_wins ? "kept" : "moved", o.probes_launched, total, fmt::format("{:.0f}", o.scored_ms),
                       fmt::format("{:.0f}", o.upright_ms), is_usable(o.framed_score) ? covered_text(o.framed_score) : "-",
                       fmt::format("{:.2f}", probe_cost(best.score)), fmt::format("{:.0f}", best.score.coverage * 100.0f));
    } else {
        NUVRA_LOG_INFO(kTarget,
                       "splat: no candidate view covers enough of the frame; opening where the scene was framed ({} views measured "
                       "in {})",
                       o.probes_launched, total);
        o.result = base;
    }
    o.stage = Stage::Finished;
}

}  // namespace

Result<SceneOpeningPtr> create_scene_opening(gpu::Device& device, std::vector<CandidateView> candidates,
                                             const CandidateView& framed_view, float distance_scale, float aspect) {
    SceneOpeningPtr o(new SceneOpening);
    auto probes = create_opening_probes(device, aspect);
    if (!probes) return std::unexpected(probes.error());
    o->probes = std::move(*probes);
    auto tile = device.create_texture({.label = "splat offscreen tile", .size = {kTileWidth, kTileHeight, 1},
                                       .format = gpu::Format::Rgba8Unorm,
                                       .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc});
    if (!tile) return std::unexpected(tile.error());
    o->tile = std::move(*tile);
    auto tile_view = o->tile.create_view();
    if (!tile_view) return std::unexpected(tile_view.error());
    o->tile_view = std::move(*tile_view);
    auto readback = device.create_buffer({.label = "splat offscreen tile readback", .size = std::uint64_t{kTileWidth} * kTileHeight * 4,
                                          .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!readback) return std::unexpected(readback.error());
    o->tile_readback = std::move(*readback);
    if (candidates.size() > kMostCandidates)
        candidates.erase(candidates.begin(), candidates.end() - static_cast<std::ptrdiff_t>(kMostCandidates));
    o->candidates = std::move(candidates);
    o->candidates_left = o->candidates.size();
    o->framed_view = framed_view;
    o->distance_scale = distance_scale;
    o->initial_up = framed_view.camera.up_reference;
    return o;
}

OpeningResult run_scene_opening(SceneOpening& o, SplatRenderer& r, const GatedQueue& queue, gpu::Device& device,
                                SplatSceneGpu& scene, Clock::time_point deadline) {
    bool launched = false;
    while (o.stage != Stage::Finished && Clock::now() < deadline) {
        const std::size_t batch = std::min(probes_that_fit(o.probes, deadline, launched), kMostBatch);
        apply_time_limits(o);
        if (o.probes.batch) {
            auto measured = collect_opening_probes(o.probes, queue, deadline);
            if (!measured) break;
            take_measured(o, std::move(*measured));
            continue;
        }
        if (batch == 0) break;
        if (!step(o, r, queue, device, scene, batch, launched, deadline)) break;
    }
    if (o.stage == Stage::Finished) return o.result;
    return {.view = {}, .kind = kStillSearching};
}

}  // namespace nuvra::video::splat::render
