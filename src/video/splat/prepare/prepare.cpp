#include "video/splat/prepare/prepare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "fan/fan.h"
#include "logging/logging.h"

namespace nuvra::video::splat {
namespace {

constexpr const char* kTarget = "nuvra::splat";
constexpr float kOpacityFloor = 1.0f / 255.0f;

using Clock = std::chrono::steady_clock;
using Vec3 = std::array<float, 3>;

std::chrono::nanoseconds since(Clock::time_point start) { return std::max(Clock::now() - start, Clock::duration::zero()); }

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// The element of rank `k` of `values`, reordering them.
float select_rank(std::vector<float>& values, std::size_t k) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

std::vector<float> axis_copy(std::span<const Vec3> positions, int axis) {
    std::vector<float> out(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) out[i] = positions[i][axis];
    return out;
}

// Per axis the median, each axis on its own thread.
Vec3 median_centre(std::span<const Vec3> positions) {
    Vec3 centre{};
    fan::run_each(3, [&](std::size_t axis) {
        std::vector<float> values = axis_copy(positions, static_cast<int>(axis));
        centre[axis] = select_rank(values, positions.size() / 2);
    });
    return centre;
}

// Per axis the 5th and 95th percentile, each axis on its own thread.
void robust_box(std::span<const Vec3> positions, Vec3& low, Vec3& high) {
    const std::size_t n = positions.size();
    const std::size_t lo = (n - 1) / 20, hi = (n - 1) - lo;
    fan::run_each(3, [&](std::size_t axis) {
        std::vector<float> values = axis_copy(positions, static_cast<int>(axis));
        low[axis] = select_rank(values, lo);
        std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(lo), values.begin() + static_cast<std::ptrdiff_t>(hi),
                         values.end());
        high[axis] = values[hi];
    });
}

struct Radii {
    float raw_median = 0;  // as selected; the ring of viewpoints and the up fit use it
    float median = 0, outer = 0;
};

Radii scene_radii(std::span<const Vec3> positions, const Vec3& centre) {
    std::vector<float> distances;
    distances.reserve(positions.size());
    for (auto& part : fan::fan_run(positions.size(), [&](fan::ItemRange r) { return distances_from_point(positions, centre, r); }))
        distances.insert(distances.end(), part.begin(), part.end());
    const std::size_t n = distances.size();
    const float r_med = select_rank(distances, (n - 1) / 2);
    const float product = static_cast<float>(n - 1) * 0.99f;
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(product, 0.0f)), n - 1);
    const float r_99 = select_rank(distances, k);
    return {.raw_median = r_med, .median = std::max(r_med, 1e-4f), .outer = std::isnan(r_med) ? r_99 : std::max(r_99, r_med)};
}

bool all_at_one_point(std::span<const Vec3> positions) {
    if (positions.size() < 2) return false;
    return std::all_of(positions.begin() + 1, positions.end(), [&](const Vec3& p) {
        return p[0] == positions[0][0] && p[1] == positions[0][1] && p[2] == positions[0][2];
    });
}

// Drops the splats under the opacity floor (a NaN opacity stays), in place, and the same
// primitives of the harmonics. Returns how many were dropped.
std::uint64_t drop_invisible(SplatCloud& cloud) {
    std::vector<std::uint8_t> keep(cloud.splats.size());
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < cloud.splats.size(); ++i) {
        const float a = cloud.splats[i].opacity;
        keep[i] = a >= kOpacityFloor || std::isnan(a);
        dropped += keep[i] == 0;
    }
    if (dropped == 0) return 0;
    if (cloud.harmonics && cloud.harmonics->describes(cloud.splats.size())) cloud.harmonics->retain_primitives(keep);
    else cloud.harmonics.reset();  // a block that does not describe the cloud cannot follow it
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cloud.splats.size(); ++i)
        if (keep[i]) cloud.splats[kept++] = cloud.splats[i];
    cloud.splats.resize(kept);
    return dropped;
}

bool stop_at(const SplatOpenProgress& progress, SplatPhase phase) {
    return progress && progress(SplatPhaseReport{.phase = phase});
}

}  // namespace

Vec3 fit_scene_up(std::span<const Vec3> positions, const Vec3& centre, float radius) {
    const Vec3 fallback{0, -1, 0};
    const double limit = static_cast<double>(radius) * radius;
    std::size_t m = 0;
    double c[3][3] = {};
    for (const Vec3& p : positions) {
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        const double d[3] = {dx, dy, dz};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > limit) continue;
        ++m;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] += d[i] * d[j];
    }
    if (m < 16) return fallback;
    for (auto& row : c)
        for (double& v : row) v /= static_cast<double>(m);
    const double trace = c[0][0] + c[1][1] + c[2][2];
    if (!(trace > 0)) return fallback;
    double mat[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mat[i][j] = (i == j ? trace : 0.0) - c[i][j];
    double v[3] = {0.3, 0.9, 0.2};
    for (int step = 0; step < 128; ++step) {
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = mat[i][0] * v[0] + mat[i][1] * v[1] + mat[i][2] * v[2];
        const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (length < 1e-12) return fallback;
        for (int i = 0; i < 3; ++i) v[i] = w[i] / length;
    }
    if (v[1] > 0)
        for (double& x : v) x = -x;
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Vec3 choose_home_position(std::span<const Splat> splats, const Vec3& centre, float median_radius, const Vec3& up) {
    const float up_length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    if (!std::isfinite(up_length) || up_length <= 1e-6f) return centre;
    const Vec3 u{up[0] / up_length, up[1] / up_length, up[2] / up_length};
    const Vec3 a = std::abs(u[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const float au = a[0] * u[0] + a[1] * u[1] + a[2] * u[2];
    Vec3 t1{a[0] - au * u[0], a[1] - au * u[1], a[2] - au * u[2]};
    const float t1_length = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
    if (!std::isfinite(t1_length) || t1_length <= 1e-6f) return centre;
    for (float& x : t1) x /= t1_length;
    const Vec3 t2{u[1] * t1[2] - u[2] * t1[1], u[2] * t1[0] - u[0] * t1[2], u[0] * t1[1] - u[1] * t1[0]};

    // The extent list: finite positions with their largest finite non-negative scale, sampled.
    struct Entry {
        Vec3 p;
        float e;
    };
    std::vector<Entry> entries;
    for (const Splat& s : splats) {
        if (!finite(s.position)) continue;
        float e = 0;
        for (float c : s.scale)
            if (std::isfinite(c) && c > e) e = c;
        entries.push_back({s.position, e});
    }
    const std::size_t stride = std::max<std::size_t>((entries.size() + 19'999) / 20'000, 1);

    Vec3 best = centre;
    float best_score = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 16; ++k) {
        const float theta = static_cast<float>(k) * 6.2831855f * 0.0625f;
        const float ring = 0.25f * median_radius, lift = 0.08f * median_radius;
        Vec3 candidate;
        for (int i = 0; i < 3; ++i)
            candidate[i] = centre[i] + ring * (std::cos(theta) * t1[i] + std::sin(theta) * t2[i]) + lift * u[i];
        float largest = 0, second = 0;
        for (std::size_t i = 0; i < entries.size(); i += stride) {
            const Entry& entry = entries[i];
            const float dx = entry.p[0] - candidate[0], dy = entry.p[1] - candidate[1], dz = entry.p[2] - candidate[2];
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float g = distance > 1e-6f ? 2.0f * entry.e / distance : 3.4028235e38f;
            if (g > largest) {
                second = largest;
                largest = g;
            } else if (g > second) {
                second = g;
            }
        }
        if (k == 0 || second < best_score) {
            best_score = second;
            best = candidate;
        }
    }
    return best;
}

std::expected<PreparedSplatScene, SplatSceneError> prepare_splat_scene(std::string_view path, std::string_view format,
                                                                       SplatCloud cloud, SplatOpenTimings timings,
                                                                       const SplatOpenProgress& progress) {
    using Kind = SplatSceneError::Kind;
    const std::string name(path);
    if (cloud.splats.empty()) return std::unexpected(SplatSceneError::of(Kind::NoGaussians, name));
    if (stop_at(progress, SplatPhase::Bounds)) return std::unexpected(SplatSceneError::of(Kind::Canceled, name));
    auto started = Clock::now();

    std::vector<Vec3> positions;
    positions.reserve(cloud.splats.size());
    for (const Splat& s : cloud.splats)
        if (finite(s.position)) positions.push_back(s.position);
    if (positions.empty()) return std::unexpected(SplatSceneError::of(Kind::NoFinitePosition, name));

    PreparedSplatScene scene;
    scene.centre = median_centre(positions);
    robust_box(positions, scene.box_min, scene.box_max);
    const Radii radii = scene_radii(positions, scene.centre);
    scene.median_radius = radii.median;
    scene.outer_radius = radii.outer;
    const Vec3 fitted = fit_scene_up(positions, scene.centre, radii.raw_median);
    scene.up = cloud.up ? *cloud.up : fitted;
    scene.home_position = choose_home_position(cloud.splats, scene.centre, radii.raw_median, fitted);
    timings.bounds = since(started);

    if (all_at_one_point(positions)) {
        NUVRA_LOG_WARN(kTarget, "all {} gaussians of {} sit at one point - the file carries no scene", cloud.splats.size(), name);
        return std::unexpected(SplatSceneError::of(Kind::OnePoint, name));
    }
    positions = {};

    if (stop_at(progress, SplatPhase::Compact)) return std::unexpected(SplatSceneError::of(Kind::Canceled, name));
    started = Clock::now();
    const std::uint64_t dropped = drop_invisible(cloud);
    timings.compact = since(started);

    NUVRA_LOG_INFO(kTarget, "opened {} as {}: {} gaussians, {} under the opacity floor dropped", name, format,
                   cloud.splats.size(), dropped);
    scene.cloud = std::move(cloud);
    scene.timings = timings;
    return scene;
}

}  // namespace nuvra::video::splat
