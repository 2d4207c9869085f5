#include "detection/scene_cut.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace nuvra::detection {
namespace {

constexpr std::size_t kGrid = SceneCutHistory::kGrid;
constexpr std::size_t kChromaGrid = 16;
constexpr int kShiftSearch = 2;  // grid cells each way: steady camera motion is not a change
// A picture's change is a cut candidate when its histograms moved this far (half the chi-square
// distance, 0..1) or its structure changed by this share of its texture after the best shift.
constexpr float kHistogramJump = 0.3f;
constexpr float kStructureJump = 0.9f;
constexpr float kMinGridDifference = 5.0f;  // mean luma difference below which nothing changed
constexpr float kAboveUsual = 2.5f;         // how far a cut stands out from the recent changes
constexpr std::int32_t kFramesBetweenCuts = 4;

// Reads one sample; nothing when its bytes lie outside the plane.
struct PlaneReader {
    std::span<const std::uint8_t> plane;
    std::uint32_t stride = 0;
    bool wide = false;
    std::uint32_t step = 1;    // samples from one value to the next in a row (2 for interleaved pairs)
    std::uint32_t offset = 0;  // the value's sample within its pair

    std::optional<std::uint8_t> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t size = wide ? 2 : 1;
        const std::size_t at = std::size_t{y} * stride + (std::size_t{x} * step + offset) * size;
        if (at + size > plane.size()) return std::nullopt;
        if (!wide) return plane[at];
        const unsigned value = plane[at] | (unsigned{plane[at + 1]} << 8);
        return static_cast<std::uint8_t>(std::min(value >> 2, 255u));
    }
};

// The positions that stand for band `a` of `b` bands over `extent`: all of a short band, four
// spread positions of a longer one.
std::vector<std::uint32_t> band_points(std::uint32_t a, std::uint32_t b, std::uint32_t extent) {
    const std::uint32_t start = a * extent / b;
    const std::uint32_t end = std::min(std::max((a + 1) * extent / b, start + 1), std::max(extent, 1u));
    if (end <= start) return {};
    const std::uint32_t n = end - start;
    if (n > 4) return {start + n / 8, start + 3 * n / 8, start + 5 * n / 8, start + 7 * n / 8};
    std::vector<std::uint32_t> points;
    for (std::uint32_t p = start; p < end; ++p) points.push_back(p);
    return points;
}

// Cell means of an n x n grid over a plane of width x height values; nothing when no sample lies
// inside the plane.
std::optional<std::vector<float>> cell_grid(const PlaneReader& reader, std::uint32_t width, std::uint32_t height,
                                            std::size_t n) {
    std::vector<float> grid(n * n, 0.0f);
    bool any = false;
    for (std::size_t r = 0; r < n; ++r) {
        const auto rows = band_points(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n), height);
        for (std::size_t c = 0; c < n; ++c) {
            const auto columns = band_points(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(n), width);
            double sum = 0;
            int count = 0;
            for (const std::uint32_t y : rows)
                for (const std::uint32_t x : columns)
                    if (const auto v = reader.at(x, y)) {
                        sum += *v;
                        ++count;
                    }
            if (count > 0) {
                grid[r * n + c] = static_cast<float>(sum / count);
                any = true;
            }
        }
    }
    if (!any) return std::nullopt;
    return grid;
}

void normalize(std::array<float, 64>& bins) {
    float sum = 0;
    for (const float b : bins) sum += b;
    if (sum > 0)
        for (float& b : bins) b /= sum;
}

float half_chi_square(const std::array<float, 64>& p, const std::array<float, 64>& q) {
    float sum = 0;
    for (std::size_t i = 0; i < 64; ++i)
        if (p[i] + q[i] > 0) sum += (p[i] - q[i]) * (p[i] - q[i]) / (p[i] + q[i]);
    return 0.5f * sum;
}

struct GridChange {
    float difference = 0;  // mean absolute difference of the cells at the best shift
    float structure = 0;   // the same with each side's mean removed, over the texture
};

// The two grids compared at the shift (within a few cells) where they match best, so that a pan
// counts as little change.
GridChange compare_grids(const std::vector<float>& previous, const std::vector<float>& current) {
    const int n = static_cast<int>(kGrid);
    GridChange best{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    for (int dy = -kShiftSearch; dy <= kShiftSearch; ++dy) {
        for (int dx = -kShiftSearch; dx <= kShiftSearch; ++dx) {
            double mean_p = 0, mean_c = 0;
            int count = 0;
            for (int r = std::max(0, dy); r < std::min(n, n + dy); ++r)
                for (int c = std::max(0, dx); c < std::min(n, n + dx); ++c) {
                    mean_c += current[r * n + c];
                    mean_p += previous[(r - dy) * n + (c - dx)];
                    ++count;
                }
            mean_p /= count;
            mean_c /= count;
            double raw = 0, centred = 0, spread = 0;
            for (int r = std::max(0, dy); r < std::min(n, n + dy); ++r)
                for (int c = std::max(0, dx); c < std::min(n, n + dx); ++c) {
                    const double cur = current[r * n + c], prev = previous[(r - dy) * n + (c - dx)];
                    raw += std::abs(cur - prev);
                    centred += std::abs((cur - mean_c) - (prev - mean_p));
                    spread += 0.5 * (std::abs(cur - mean_c) + std::abs(prev - mean_p));
                }
            const auto difference = static_cast<float>(raw / count);
            const auto structure = static_cast<float>(centred / std::max(spread, 2.0 * count));
            if (structure < best.structure || (structure == best.structure && difference < best.difference))
                best = {difference, structure};
        }
    }
    return best;
}

float median(std::vector<float> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5f * (values[mid - 1] + values[mid]);
}

}  // namespace

bool scene_cut_detect(SceneCutHistory& history, const SceneCutPicture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.luma_stride == 0) return false;
    const PlaneReader luma{.plane = picture.luma, .stride = picture.luma_stride, .wide = picture.wide_samples};
    auto grid = cell_grid(luma, picture.width, picture.height, kGrid);
    if (!grid) return false;

    std::array<float, 64> luma_histogram{};
    for (const float v : *grid) luma_histogram[std::min<std::size_t>(static_cast<std::size_t>(v * 64 / 256), 63)] += 1;
    normalize(luma_histogram);

    std::array<float, 64> chroma_histogram{};
    bool has_chroma = false;
    if (picture.chroma_stride != 0 && !picture.chroma_u.empty()) {
        const std::uint32_t cw = (picture.width + (1u << picture.chroma_shift_x) - 1) >> picture.chroma_shift_x;
        const std::uint32_t ch = (picture.height + (1u << picture.chroma_shift_y) - 1) >> picture.chroma_shift_y;
        PlaneReader u{.plane = picture.chroma_u, .stride = picture.chroma_stride, .wide = picture.wide_samples};
        PlaneReader v = u;
        if (picture.chroma_interleaved) {
            u.step = v.step = 2;
            v.offset = 1;
        } else {
            v.plane = picture.chroma_v;
        }
        const auto u_grid = cell_grid(u, cw, ch, kChromaGrid), v_grid = cell_grid(v, cw, ch, kChromaGrid);
        if (u_grid && v_grid) {
            for (std::size_t i = 0; i < u_grid->size(); ++i)
                chroma_histogram[8 * std::min<std::size_t>(static_cast<std::size_t>((*u_grid)[i] * 8 / 256), 7) +
                                 std::min<std::size_t>(static_cast<std::size_t>((*v_grid)[i] * 8 / 256), 7)] += 1;
            normalize(chroma_histogram);
            has_chroma = true;
        }
    }

    const std::vector<float> previous = std::exchange(history.grid, std::move(*grid));
    const std::array<float, 64> previous_luma = std::exchange(history.luma_histogram, luma_histogram);
    const std::array<float, 64> previous_chroma = std::exchange(history.chroma_histogram, chroma_histogram);
    const bool previous_had_chroma = std::exchange(history.had_chroma, has_chroma);
    if (previous.empty()) return false;  // the first picture only fills the history

    const float luma_jump = half_chi_square(previous_luma, luma_histogram);
    const float chroma_jump = has_chroma && previous_had_chroma ? half_chi_square(previous_chroma, chroma_histogram) : 0.0f;
    const GridChange grids = compare_grids(previous, history.grid);
    float score = 0;
    if (grids.difference >= kMinGridDifference || chroma_jump >= kHistogramJump)
        score = std::max(std::max(luma_jump, chroma_jump) / kHistogramJump, grids.structure / kStructureJump);

    const float usual = median({history.changes.begin(), history.changes.end()});
    if (history.changes.size() == SceneCutHistory::kChanges) history.changes.pop_front();
    history.changes.push_back(score);

    if (history.frames_since_cut >= 0) ++history.frames_since_cut;
    const bool spaced = history.frames_since_cut < 0 || history.frames_since_cut >= kFramesBetweenCuts;
    const bool cut = spaced && score >= 1.0f && score >= kAboveUsual * usual;
    if (cut) history.frames_since_cut = 0;
    return cut;
}

}  // namespace nuvra::detection
