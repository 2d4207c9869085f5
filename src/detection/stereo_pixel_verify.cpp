#include "detection/stereo_pixel_verify.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/core.h>

#include "detection/internal/phase_correlation.h"
#include "detection/internal/pixel_grid.h"
#include "logging/logging.h"

namespace nuvra::detection {
namespace {

using internal::CorrelationPeak;
using internal::FftPlanCache;

constexpr std::string_view log_target = "nuvra::detection::stereo_pixel_verify";

constexpr std::uint32_t smallest_grid = 96;
constexpr std::uint64_t block_stage_minimum = 48;
constexpr float texture_floor = 0.004f;
constexpr float texture_factor = 0.5f;
constexpr float isotropy_ratio = 0.02f;
constexpr float block_peak_strength = 5.0f;
constexpr std::int32_t block_vertical_limit = 2;
constexpr std::int32_t split_vertical_limit = 3;
constexpr float pass_strength = 10.0f;
constexpr std::uint64_t pass_blocks = 3;
constexpr float pass_agreeing_share = 0.4f;
constexpr float strong_strength = 80.0f;
constexpr std::uint64_t strong_blocks = 2;

enum class SplitAxis : std::uint8_t { Horizontal, Vertical };

struct AxisMeasurement {
    std::uint64_t eye_width = 0;
    std::uint64_t blocks_tested = 0;
    std::uint64_t blocks_agreeing = 0;
    float psr = 0;
    std::int32_t shift_x = 0;
    std::int32_t shift_y = 0;
    SplitAxis axis = SplitAxis::Horizontal;
};

// A row-major float grid owned by the verification.
struct Grid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<float> cells;
    float at(std::uint64_t x, std::uint64_t y) const { return cells[y * width + x]; }
};

// ⌊0.15 × eye width⌋ in single precision, at least `minimum`: how far views may be offset.
std::int32_t offset_window(std::uint64_t eye_width, std::int32_t minimum) {
    return std::max(static_cast<std::int32_t>(0.15f * static_cast<float>(eye_width)), minimum);
}

std::uint32_t bytes_per_sample(SampleDepth depth) { return depth == SampleDepth::Bits8 ? 1 : 2; }

float luma_sample(const PixelSource& source, std::size_t offset) {
    const auto& b = source.bytes;
    switch (source.depth) {
        case SampleDepth::Bits8: return offset < b.size() ? b[offset] / 255.0f : 0.0f;
        case SampleDepth::Bits16:
        case SampleDepth::Bits10: break;
    }
    if (offset + 1 >= b.size()) return 0.0f;
    std::uint32_t sample = b[offset] | (static_cast<std::uint32_t>(b[offset + 1]) << 8);
    if (source.depth == SampleDepth::Bits10) sample = (std::min<std::uint32_t>(sample, 1023) << 6) & 0xFFFF;
    return static_cast<float>(sample) / 65535.0f;
}

// Adds the luma of source row y, columns of each grid column, into `sums`.
void accumulate_row(const PixelSource& source, std::uint32_t y, const internal::GridShape& shape,
                    std::vector<double>& sums) {
    if (source.kind == PixelSource::Kind::Rgba8) {
        const std::uint8_t* row = source.bytes.data() + static_cast<std::size_t>(y) * source.width * 4;
        for (std::uint32_t c = 0; c < shape.cols; ++c) {
            double sum = 0;
            for (std::uint32_t x = shape.column_ranges[c].begin; x < shape.column_ranges[c].end; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
                sum += (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
            }
            sums[c] += sum;
        }
        return;
    }
    const std::size_t row_offset = static_cast<std::size_t>(y) * source.stride;
    const std::uint32_t step = bytes_per_sample(source.depth);
    for (std::uint32_t c = 0; c < shape.cols; ++c) {
        double sum = 0;
        for (std::uint32_t x = shape.column_ranges[c].begin; x < shape.column_ranges[c].end; ++x)
            sum += luma_sample(source, row_offset + static_cast<std::size_t>(x) * step);
        sums[c] += sum;
    }
}

Grid luma_grid(const PixelSource& source, const internal::GridShape& shape) {
    Grid grid{shape.cols, shape.rows, std::vector<float>(static_cast<std::size_t>(shape.cols) * shape.rows)};
    std::vector<double> sums(shape.cols);
    for (std::uint32_t r = 0; r < shape.rows; ++r) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const internal::CellRange rows = shape.row_ranges[r];
        for (std::uint32_t y = rows.begin; y < rows.end; ++y) accumulate_row(source, y, shape, sums);
        for (std::uint32_t c = 0; c < shape.cols; ++c) {
            const std::uint64_t count = static_cast<std::uint64_t>(rows.end - rows.begin) *
                                        (shape.column_ranges[c].end - shape.column_ranges[c].begin);
            grid.cells[static_cast<std::size_t>(r) * shape.cols + c] =
                count == 0 ? 0.0f : static_cast<float>(sums[c] / static_cast<double>(count));
        }
    }
    return grid;
}

Grid copy_grid_block(const Grid& grid, std::uint64_t x0, std::uint64_t y0, std::uint64_t w, std::uint64_t h) {
    Grid block{w, h, std::vector<float>(w * h)};
    for (std::uint64_t y = 0; y < h; ++y)
        std::copy_n(&grid.cells[(y0 + y) * grid.width + x0], w, &block.cells[y * w]);
    return block;
}

// Mean absolute forward difference along x plus along y, each over the whole grid.
std::pair<double, double> mean_gradients(const Grid& g) {
    double gh = 0, gv = 0;
    for (std::uint64_t y = 0; y < g.height; ++y)
        for (std::uint64_t x = 0; x + 1 < g.width; ++x) gh += std::abs(g.at(x + 1, y) - g.at(x, y));
    for (std::uint64_t y = 0; y + 1 < g.height; ++y)
        for (std::uint64_t x = 0; x < g.width; ++x) gv += std::abs(g.at(x, y + 1) - g.at(x, y));
    const double h_pairs = static_cast<double>((g.width - 1) * g.height);
    const double v_pairs = static_cast<double>((g.height - 1) * g.width);
    return {h_pairs > 0 ? gh / h_pairs : 0.0, v_pairs > 0 ? gv / v_pairs : 0.0};
}

// Blocks whose texture runs in one direction only (stripes) cannot tell a shift along it.
bool is_isotropic(const Grid& block) {
    double sxx = 0, syy = 0, sxy = 0;
    for (std::uint64_t y = 0; y + 1 < block.height; ++y) {
        for (std::uint64_t x = 0; x + 1 < block.width; ++x) {
            const double gx = block.at(x + 1, y) - block.at(x, y);
            const double gy = block.at(x, y + 1) - block.at(x, y);
            sxx += gx * gx;
            syy += gy * gy;
            sxy += gx * gy;
        }
    }
    const double u = (sxx + syy) / 2;
    const double d = std::sqrt(sxy * sxy + (sxx - syy) * (sxx - syy) / 4);
    const double l1 = u + d, l2 = u - d;
    return l1 > 0 && std::max(l2, 0.0) / l1 >= static_cast<double>(isotropy_ratio);
}

// Correlates the 3 × 3 textured blocks of the halves: a true pair agrees locally too.
void measure_blocks(const Grid& first, const Grid& second, FftPlanCache& plans, AxisMeasurement& m) {
    const auto [gh, gv] = mean_gradients(first);
    const float threshold = std::max(static_cast<float>(texture_factor * (gh + gv)), texture_floor);
    const std::uint64_t bw = first.width / 3, bh = first.height / 3;
    const std::int32_t window = offset_window(first.width, 3);
    for (std::uint64_t i = 0; i < 3; ++i) {
        for (std::uint64_t j = 0; j < 3; ++j) {
            const Grid block = copy_grid_block(first, j * bw, i * bh, bw, bh);
            const auto [block_gh, block_gv] = mean_gradients(block);
            if (threshold > static_cast<float>(block_gh + block_gv) || !is_isotropic(block)) continue;
            ++m.blocks_tested;
            const Grid other = copy_grid_block(second, j * bw, i * bh, bw, bh);
            const CorrelationPeak peak = internal::correlate_halves_fft(block.cells, other.cells, bw, bh, plans);
            if (peak.psr >= block_peak_strength && std::abs(peak.shift_y) <= block_vertical_limit &&
                std::abs(peak.shift_x) <= window)
                ++m.blocks_agreeing;
        }
    }
}

AxisMeasurement measure_split(const Grid& grid, SplitAxis axis, FftPlanCache& plans) {
    AxisMeasurement m;
    m.axis = axis;
    const bool horizontal = axis == SplitAxis::Horizontal;
    const std::uint64_t k = horizontal ? grid.width / 2 : grid.width;
    const std::uint64_t l = horizontal ? grid.height : grid.height / 2;
    m.eye_width = k;
    const Grid first = copy_grid_block(grid, 0, 0, k, l);
    const Grid second = horizontal ? copy_grid_block(grid, k, 0, k, l) : copy_grid_block(grid, 0, l, k, l);
    const CorrelationPeak peak = internal::correlate_halves_fft(first.cells, second.cells, k, l, plans);
    m.psr = peak.psr;
    m.shift_x = peak.shift_x;
    m.shift_y = peak.shift_y;
    if (k >= block_stage_minimum && l >= block_stage_minimum) measure_blocks(first, second, plans, m);
    return m;
}

bool in_window(const AxisMeasurement& m) {
    return std::abs(m.shift_x) <= offset_window(m.eye_width, 2) && std::abs(m.shift_y) <= split_vertical_limit;
}

bool passes(const AxisMeasurement& m) {
    return in_window(m) && m.psr >= pass_strength && m.blocks_tested >= pass_blocks &&
           m.blocks_agreeing >= pass_blocks &&
           static_cast<float>(m.blocks_agreeing) >= pass_agreeing_share * static_cast<float>(m.blocks_tested);
}

bool is_strong(const AxisMeasurement& m) {
    return in_window(m) && m.psr >= strong_strength && m.blocks_tested >= strong_blocks &&
           m.blocks_agreeing == m.blocks_tested;
}

StereoPixelVerdict confirmed(const AxisMeasurement& m, bool clear) {
    StereoPixelVerdict verdict;
    verdict.kind = m.axis == SplitAxis::Horizontal ? StereoPixelVerdict::Kind::ConfirmedSbs
                                                   : StereoPixelVerdict::Kind::ConfirmedTb;
    verdict.psr = m.psr;
    verdict.disparity_px = m.shift_x;
    verdict.clear = clear;
    return verdict;
}

StereoPixelVerdict refuted(StereoRefuteReason reason) {
    StereoPixelVerdict verdict;
    verdict.kind = StereoPixelVerdict::Kind::Refuted;
    verdict.reason = reason;
    return verdict;
}

StereoPixelVerdict decide(const std::vector<AxisMeasurement>& measurements, bool skipped_odd) {
    if (measurements.empty()) return skipped_odd ? refuted(StereoRefuteReason::OddDimension) : StereoPixelVerdict{};
    const AxisMeasurement* only = nullptr;
    std::size_t qualifying = 0;
    for (const AxisMeasurement& m : measurements) {
        if (!passes(m) && !is_strong(m)) continue;
        ++qualifying;
        only = &m;
    }
    if (qualifying == 1 && only->psr >= strong_strength && only->blocks_agreeing == only->blocks_tested)
        return confirmed(*only, true);
    const AxisMeasurement* best = nullptr;
    for (const AxisMeasurement& m : measurements)
        if (passes(m) && (!best || m.psr >= best->psr)) best = &m;  // on equal psr the later split
    if (best) return confirmed(*best, false);
    const bool blocks_measured = std::any_of(measurements.begin(), measurements.end(),
                                             [](const AxisMeasurement& m) { return m.blocks_tested >= pass_blocks; });
    if (!blocks_measured) return {};
    const bool strong_peak = std::any_of(measurements.begin(), measurements.end(),
                                         [](const AxisMeasurement& m) { return m.psr >= pass_strength; });
    return refuted(strong_peak ? StereoRefuteReason::PeakOutOfRange : StereoRefuteReason::NoStereoSignature);
}

std::string_view axis_name(SplitAxis axis) { return axis == SplitAxis::Horizontal ? "Horizontal" : "Vertical"; }

void log_verification(const Grid& grid, const std::vector<AxisMeasurement>& measurements,
                      const StereoPixelVerdict& verdict) {
    if (!log::level_enabled(log::Level::Info)) return;
    std::string rendered;
    for (const AxisMeasurement& m : measurements) {
        if (!rendered.empty()) rendered += "; ";
        const std::string_view suffix = is_strong(m) ? " CLEAR" : passes(m) ? " PASS" : "";
        rendered += fmt::format("{}: psr={:.1f} shift=({},{}) blocks {}/{} agree{}", axis_name(m.axis), m.psr,
                                m.shift_x, m.shift_y, m.blocks_agreeing, m.blocks_tested, suffix);
    }
    NUVRA_LOG_INFO(log_target,
                   "pixel verify: {}x{} [{}] (confirm psr>={}, window {:.0f} % of eye width, blocks >={} and >={:.0f} "
                   "%, or psr>={} with every one of >={} agreeing) -> {}",
                   grid.width, grid.height, rendered, 10, 15.0, 3, 40.0, 80, 2, verdict.debug_text());
}

// Floats as the log shows them: shortest round-trip text, with ".0" on whole numbers.
std::string debug_float(float value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string_view refute_reason_name(StereoRefuteReason reason) {
    switch (reason) {
        case StereoRefuteReason::OddDimension: return "OddDimension";
        case StereoRefuteReason::NoStereoSignature: return "NoStereoSignature";
        case StereoRefuteReason::PeakOutOfRange: return "PeakOutOfRange";
    }
    return "?";
}

}  // namespace

PixelSource PixelSource::rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes) {
    return {Kind::Rgba8, SampleDepth::Bits8, width * 4, width, height, bytes};
}

PixelSource PixelSource::luma_plane(SampleDepth depth, std::uint32_t stride, std::uint32_t width,
                                    std::uint32_t height, std::span<const std::uint8_t> bytes) {
    return {Kind::LumaPlane, depth, stride, width, height, bytes};
}

bool PixelSource::is_valid() const {
    if (width == 0 || height == 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (kind == Kind::Rgba8) return pixels < (std::uint64_t{1} << 62) && bytes.size() == pixels * 4;
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * bytes_per_sample(depth);
    return row_bytes <= stride && bytes.size() >= row_bytes + static_cast<std::uint64_t>(stride) * (height - 1);
}

std::string StereoPixelVerdict::debug_text() const {
    switch (kind) {
        case Kind::ConfirmedSbs:
        case Kind::ConfirmedTb:
            return fmt::format("{} {{ psr: {}, disparity_px: {}, clear: {} }}",
                               kind == Kind::ConfirmedSbs ? "ConfirmedSbs" : "ConfirmedTb", debug_float(psr),
                               disparity_px, clear);
        case Kind::Refuted: return fmt::format("Refuted {{ reason: {} }}", refute_reason_name(reason));
        case Kind::Inconclusive: break;
    }
    return "Inconclusive";
}

StereoPixelVerdict verify_stereo_pixels(const PixelSource& source, bool check_side_by_side, bool check_over_under) {
    if (!source.is_valid()) return {};
    const internal::GridShape shape = internal::make_grid_shape(source.width, source.height);
    if (std::max(shape.rows, shape.cols) < smallest_grid) return {};
    const Grid grid = luma_grid(source, shape);

    FftPlanCache plans;
    std::vector<AxisMeasurement> measurements;
    bool skipped_odd = false;
    const std::pair<bool, SplitAxis> splits[] = {{check_side_by_side, SplitAxis::Horizontal},
                                                 {check_over_under, SplitAxis::Vertical}};
    for (const auto& [requested, axis] : splits) {
        if (!requested) continue;
        const std::uint32_t halved = axis == SplitAxis::Horizontal ? source.width : source.height;
        if (halved % 2 != 0) {
            skipped_odd = true;
            continue;
        }
        measurements.push_back(measure_split(grid, axis, plans));
    }
    const StereoPixelVerdict verdict = decide(measurements, skipped_odd);
    log_verification(grid, measurements, verdict);
    return verdict;
}

void stereo_verify_worker(Receiver<StereoVerifyJob> jobs, Sender<StereoPixelVerdict> verdicts) {
    while (std::optional<StereoVerifyJob> job = jobs.receive()) {
        const auto depth = job->sample_depth == 0   ? SampleDepth::Bits8
                           : job->sample_depth == 2 ? SampleDepth::Bits10
                                                    : SampleDepth::Bits16;
        const PixelSource source = PixelSource::luma_plane(depth, job->stride, job->width, job->height, job->luma);
        const StereoPixelVerdict verdict = verify_stereo_pixels(source, job->check_side_by_side, job->check_over_under);
        const bool delivered = verdicts.send(verdict);
        job.reset();  // the samples go once the answer is on its way
        if (!delivered) return;
    }
}

Result<NamedThread> start_stereo_recheck_thread(Receiver<StereoVerifyJob> jobs, Sender<StereoPixelVerdict> verdicts) {
    return NamedThread::start("stereo-recheck", [jobs = std::move(jobs), verdicts = std::move(verdicts)]() mutable {
        stereo_verify_worker(std::move(jobs), std::move(verdicts));
    });
}

}  // namespace nuvra::detection
