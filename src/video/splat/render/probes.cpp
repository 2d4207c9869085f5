// The opening search's measuring instrument: probe renders read back and scored, and the pure
// pieces the search builds its candidates and its vertical from.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/float16.h"
#include "logging/logging.h"
#include "video/splat/render/opening.h"

namespace nuvra::video::splat::render {
namespace {

constexpr const char* kTarget = "nuvra::splat";
constexpr std::size_t kSlots = 16;

using Vec3 = std::array<float, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 normalised(const Vec3& v) {
    const float l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
Vec3 combine(float a, const Vec3& x, float b, const Vec3& y) {
    return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2]};
}

// IEEE total order of floats.
bool total_less(float a, float b) {
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits ^ ((bits >> 31) & 0x7FFFFFFF);
    };
    return key(a) < key(b);
}

CandidateView turned(const CandidateView& seed, const Vec3& forward) {
    CandidateView v = seed;
    StereoCamera& c = v.camera;
    c.forward = forward;
    c.right = normalised(cross(forward, c.up_reference));
    c.up = cross(c.right, forward);
    return v;
}

CandidateView moved(const CandidateView& seed, float amount, const Vec3& axis) {
    CandidateView v = seed;
    v.camera.position = combine(1, v.camera.position, amount, axis);
    return v;
}

}  // namespace

float probe_cost(const ProbeScore& score) { return 4.0f * (1.0f - score.coverage) + score.near_penalty; }
bool is_usable(const ProbeScore& score) { return score.coverage >= 0.6f && std::isfinite(score.near_penalty); }

ProbeScore score_probe_picture(std::span<const std::byte> picture, std::uint32_t width, std::uint32_t height,
                               std::uint64_t row_pitch) {
    std::vector<std::pair<float, float>> pairs;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t texel[4];
            const std::uint64_t at = y * row_pitch + std::uint64_t{x} * 8;
            if (at + 8 > picture.size()) continue;
            std::memcpy(texel, picture.data() + at, 8);
            const float a = half_to_float(texel[3]);
            if (a >= 0.9f) pairs.emplace_back(half_to_float(texel[0]) / a, half_to_float(texel[1]) / a);
        }
    ProbeScore score;
    score.coverage = static_cast<float>(pairs.size()) / static_cast<float>(std::max<std::uint64_t>(std::uint64_t{width} * height, 1));
    if (pairs.empty()) return score;
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    score.median_depth = pairs[pairs.size() / 2].first;
    const std::size_t n = static_cast<std::size_t>(std::ceil(0.7 * static_cast<double>(pairs.size())));
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += pairs[i].second;
    score.near_penalty = static_cast<float>(sum / static_cast<double>(n));
    return score;
}

std::vector<CandidateView> refinement_variants(const CandidateView& seed, float s) {
    const StereoCamera& c = seed.camera;
    const Vec3 &f = c.forward, &r = c.right, &w = c.up_reference;
    constexpr float kCos20 = 0.9396926f, kSin20 = 0.34202012f, kCos10 = 0.9848077f, kSin10 = 0.17364818f;
    return {turned(seed, combine(kCos20, f, kSin20, r)),
            turned(seed, combine(kCos20, f, -kSin20, r)),
            turned(seed, normalised(combine(kCos10, f, kSin10, w))),
            turned(seed, normalised(combine(kCos10, f, -kSin10, w))),
            moved(seed, 0.08f * s, f),
            moved(seed, -0.08f * s, f),
            moved(seed, 0.08f * s, r),
            moved(seed, -0.08f * s, r)};
}

std::optional<VerticalConsensus> combine_verticals(std::span<const UprightEstimate> estimates, const Vec3& current_up) {
    constexpr float kCos5 = 0.9961947f;
    if (estimates.empty()) return std::nullopt;
    std::size_t winner = 0;
    float best_support = -1;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        float support = 0;
        for (const UprightEstimate& e : estimates)
            if (std::abs(dot(estimates[i].up, e.up)) >= kCos5) support += e.score;
        if (support >= best_support) best_support = support, winner = i;
    }
    Vec3 sum{};
    std::size_t agreeing = 0;
    for (const UprightEstimate& e : estimates) {
        const float d = dot(estimates[winner].up, e.up);
        if (std::abs(d) < kCos5) continue;
        ++agreeing;
        sum = combine(1, sum, e.score * (d < 0 ? -1.0f : 1.0f), e.up);
    }
    const float length = std::sqrt(dot(sum, sum));
    if (!std::isfinite(length) || length <= 1e-9f) return std::nullopt;
    sum = {sum[0] / length, sum[1] / length, sum[2] / length};
    if (dot(sum, current_up) < 0) sum = {-sum[0], -sum[1], -sum[2]};
    return VerticalConsensus{sum, agreeing};
}

Result<OpeningProbes> create_opening_probes(gpu::Device& device, float aspect) {
    OpeningProbes p;
    p.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(180.0f * aspect)));
    p.row_pitch = (std::uint64_t{p.width} * 8 + 255) / 256 * 256;
    auto target = device.create_texture({.label = "splat-opening-probe", .size = {p.width, p.height, 1},
                                         .format = gpu::Format::Rgba16Float,
                                         .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc});
    if (!target) return std::unexpected(target.error());
    p.target = std::move(*target);
    auto view = p.target.create_view();
    if (!view) return std::unexpected(view.error());
    p.target_view = std::move(*view);
    for (std::size_t i = 0; i < kSlots; ++i) {
        auto readback = device.create_buffer({.label = "splat-opening-probe-readback", .size = p.row_pitch * p.height,
                                              .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        if (!readback) return std::unexpected(readback.error());
        p.readbacks.push_back(std::move(*readback));
    }
    return p;
}

std::size_t launch_opening_probes(OpeningProbes& p, SplatRenderer& renderer, const GatedQueue& queue, gpu::Device& device,
                                  SplatSceneGpu& scene, std::span<const CandidateView> views) {
    if (p.batch) return 0;
    const std::size_t count = std::min({views.size(), kSlots, p.readbacks.size()});
    if (count == 0) return 0;
    std::vector<CandidateView> batch;
    for (std::size_t i = 0; i < count; ++i) {
        auto encoder = device.create_command_encoder({.label = "splat-opening-probe"});
        if (!encoder) break;
        const SplatView view = build_splat_view(views[i].camera, kCentreEye, p.width, p.height);
        const std::uint32_t offset = write_splat_view_uniforms(queue, scene, view, p.width, p.height, renderer.key_scale_fine, 1);
        encode_splat_compute_pass(renderer, *encoder, scene, offset);
        encode_splat_raster_pass(renderer, *encoder, scene, offset, 1,
                                 {.clear = {0, 0, 0, 0}, .view = &p.target_view, .width = p.width, .height = p.height});
        encoder->copy_texture_to_buffer({.texture = &p.target}, p.readbacks[i],
                                        {.bytes_per_row = static_cast<std::uint32_t>(p.row_pitch), .rows_per_image = p.height},
                                        {p.width, p.height, 1});
        auto commands = encoder->finish();
        if (!commands) break;
        p.submission = queue.submit(std::move(*commands));
        batch.push_back(views[i]);
    }
    if (batch.empty()) return 0;
    p.batch_count = batch.size();
    p.batch = std::move(batch);
    p.launched_at = Clock::now();
    return p.batch_count;
}

std::optional<std::vector<MeasuredProbe>> collect_opening_probes(OpeningProbes& p, const GatedQueue& queue,
                                                                 Clock::time_point deadline) {
    if (!p.batch) return std::nullopt;
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    if (!queue.queue().wait(p.submission, std::chrono::duration_cast<std::chrono::nanoseconds>(left))) return std::nullopt;
    p.probe_time = (Clock::now() - p.launched_at) / std::max<std::size_t>(p.batch_count, 1);
    std::vector<MeasuredProbe> measured;
    for (std::size_t i = 0; i < p.batch->size(); ++i) {
        const std::span<const std::byte> mapped = p.readbacks[i].mapped();
        ProbeScore score;
        if (mapped.empty()) NUVRA_LOG_WARN(kTarget, "splat: an opening probe could not be read back");
        else score = score_probe_picture(mapped, p.width, p.height, p.row_pitch);
        measured.push_back({score, (*p.batch)[i]});
    }
    p.batch.reset();
    return measured;
}

std::size_t probes_that_fit(const OpeningProbes& p, Clock::time_point deadline, bool launched_this_call) {
    if (!p.probe_time) return 1;
    const auto left = deadline - Clock::now();
    const auto each = std::max<Clock::duration>(*p.probe_time, std::chrono::microseconds(1));
    const std::size_t fit = left <= Clock::duration::zero() ? 0 : static_cast<std::size_t>(left / each);
    return fit == 0 && !launched_this_call ? 1 : fit;
}

}  // namespace nuvra::video::splat::render
