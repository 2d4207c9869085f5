#include "detection/letterbox.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvra::detection {
namespace {

constexpr std::uint8_t dark_value = 40;  // a line at most this bright (and at most dark_mean on
constexpr std::uint8_t dark_mean = 20;   // average) is part of a black bar
constexpr std::uint8_t edge_value = 63;  // a picture edge shows a line brighter than this
constexpr std::array<float, 13> cinema_ratios{16.0f / 9.0f, 2.39f, 1.85f, 4.0f / 3.0f, 2.0f, 7.0f / 3.0f, 2.2f,
                                              1.9f, 1.66f, 1.43f, 2.76f, 1.6f, 1.5f};

enum Side : std::size_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

std::uint32_t read_word(std::span<const std::uint8_t> bytes, std::size_t index) {
    const std::size_t at = index * 4;
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// A sample's lines seen from one side: line 0 is the one at that edge of the picture.
struct SideLines {
    const std::vector<ProbeLine>& lines;
    bool from_end;
    std::uint32_t size() const { return static_cast<std::uint32_t>(lines.size()); }
    const ProbeLine& operator[](std::uint32_t i) const { return from_end ? lines[lines.size() - 1 - i] : lines[i]; }
};

SideLines side_lines(const LineProbeResult& sample, std::size_t side) {
    return {side < Left ? sample.rows : sample.columns, side == Bottom || side == Right};
}

struct BarSample {
    const LineProbeResult* sample;
    std::array<std::uint32_t, 4> bars;  // top, bottom, left, right, in probe lines
};

std::uint32_t dark_run(const SideLines& lines) {
    std::uint32_t n = 0;
    while (n < lines.size() && lines[n].value <= dark_value && lines[n].mean <= dark_mean) ++n;
    return n;
}

// Samples of the first sample's size, bright enough, whose bars leave at least half of each axis.
std::vector<BarSample> accepted_samples(const std::vector<LineProbeResult>& samples) {
    std::vector<BarSample> accepted;
    if (samples.empty()) return accepted;
    const std::uint32_t rows = samples.front().row_count, cols = samples.front().column_count;
    for (const LineProbeResult& s : samples) {
        if (s.row_count != rows || s.column_count != cols || rows == 0 || cols == 0 || s.cells == 0) continue;
        if (static_cast<float>(s.total) < 0.01f * static_cast<float>(rows) * static_cast<float>(cols)) continue;
        BarSample bar{&s, {}};
        for (std::size_t side = 0; side < 4; ++side) bar.bars[side] = dark_run(side_lines(s, side));
        const auto remaining = [](std::uint32_t n, std::uint32_t a, std::uint32_t b) {
            return static_cast<float>(n > a + b ? n - a - b : 0);
        };
        if (remaining(rows, bar.bars[Top], bar.bars[Bottom]) < 0.5f * static_cast<float>(rows) ||
            remaining(cols, bar.bars[Left], bar.bars[Right]) < 0.5f * static_cast<float>(cols))
            continue;
        accepted.push_back(bar);
    }
    return accepted;
}

std::uint32_t symmetry_tolerance(std::uint32_t lines) { return std::max((lines + 539) / 540, 1u); }

// The decision over the accepted samples of one collection.
class BarDecision {
public:
    BarDecision(std::vector<BarSample> accepted, const LetterboxPicture& picture)
        : accepted_(std::move(accepted)), picture_(picture) {
        rows_ = accepted_.front().sample->row_count;
        cols_ = accepted_.front().sample->column_count;
        smallest_.fill(UINT32_MAX);
        for (const BarSample& s : accepted_)
            for (std::size_t side = 0; side < 4; ++side) smallest_[side] = std::min(smallest_[side], s.bars[side]);
    }

    std::optional<std::array<std::uint32_t, 4>> bars() const {
        const auto vertical = decide_axis(Top, Bottom);
        if (!vertical) return std::nullopt;
        const auto horizontal = decide_axis(Left, Right);
        if (!horizontal) return std::nullopt;
        return std::array<std::uint32_t, 4>{vertical->first, vertical->second, horizontal->first, horizontal->second};
    }
    std::uint32_t rows() const { return rows_; }
    std::uint32_t cols() const { return cols_; }

private:
    std::uint32_t lines_of(std::size_t side) const { return side < Left ? rows_ : cols_; }

    // Some sample has its bar near `bar`, then a short dark run, then a bright line.
    bool confirm_bar_edge(std::size_t side, std::uint32_t bar) const {
        const std::uint32_t e0 = symmetry_tolerance(lines_of(side));
        for (const BarSample& s : accepted_) {
            const std::uint32_t own = s.bars[side];
            if ((own > bar ? own - bar : bar - own) > e0) continue;
            const SideLines lines = side_lines(*s.sample, side);
            std::uint32_t i = own;
            while (i < lines.size() && i - own < 3 * e0 && lines[i].value <= dark_value) ++i;
            for (std::uint32_t k = i; k < std::min(lines.size(), i + e0); ++k)
                if (lines[k].value > edge_value) return true;
        }
        return false;
    }

    // The band by which the thicker bar exceeds the thinner one is no brighter than the thinner bar.
    bool extra_band_ok(std::size_t thick_side, std::uint32_t thick, std::size_t thin_side, std::uint32_t thin) const {
        for (const BarSample& s : accepted_) {
            const SideLines thick_lines = side_lines(*s.sample, thick_side), thin_lines = side_lines(*s.sample, thin_side);
            if (thick > thick_lines.size()) continue;
            std::uint8_t band = 0, reference = 0;
            for (std::uint32_t i = thin; i < thick; ++i) band = std::max(band, thick_lines[i].value);
            for (std::uint32_t i = 0; i < thin && i < thin_lines.size(); ++i) reference = std::max(reference, thin_lines[i].value);
            if (band > reference) return false;
        }
        return true;
    }

    // Unequal bars are believed only when what remains has a common cinema shape.
    bool content_has_cinema_shape() const {
        const std::uint32_t t = smallest_[Top], b = smallest_[Bottom], l = smallest_[Left], r = smallest_[Right];
        if (rows_ <= t + b || cols_ <= l + r) return false;
        const bool odd_turns = picture_.quarter_turns % 2 == 1;
        const float eye_w = static_cast<float>(std::max(odd_turns ? picture_.eye_height : picture_.eye_width, 1u));
        const float eye_h = static_cast<float>(std::max(odd_turns ? picture_.eye_width : picture_.eye_height, 1u));
        const float eye_aspect = eye_w / eye_h;
        if (!std::isfinite(eye_aspect) || eye_aspect == 0) return false;
        const float w = (static_cast<float>(cols_ - l - r) / static_cast<float>(cols_)) /
                        (static_cast<float>(rows_ - t - b) / static_cast<float>(rows_)) * eye_aspect;
        return std::any_of(cinema_ratios.begin(), cinema_ratios.end(),
                           [w](float ratio) { return std::abs(w / ratio - 1.0f) <= 0.01f; });
    }

    std::optional<std::pair<std::uint32_t, std::uint32_t>> decide_axis(std::size_t first, std::size_t second) const {
        const std::uint32_t a = smallest_[first], b = smallest_[second];
        const std::uint32_t m = std::min(a, b), d = a > b ? a - b : b - a;
        const std::uint32_t lines = lines_of(first);
        const std::uint32_t e0 = symmetry_tolerance(lines);
        const std::uint32_t e1 = std::max((lines + 269) / 270, m / 10);
        if (d <= e0) {
            if (m > 0 && !(confirm_bar_edge(first, a) && confirm_bar_edge(second, b))) return std::nullopt;
            return std::pair{m, m};
        }
        if (m > 0 && d > e1) {
            const bool first_thicker = a > b;
            if (extra_band_ok(first_thicker ? first : second, std::max(a, b), first_thicker ? second : first, m) &&
                confirm_bar_edge(first, a) && confirm_bar_edge(second, b) && content_has_cinema_shape())
                return std::pair{a, b};
            if (!confirm_bar_edge(first_thicker ? second : first, m)) return std::nullopt;
            return std::pair{m, m};
        }
        if (d <= e1) {
            if ((a > 0 && !confirm_bar_edge(first, a)) || (b > 0 && !confirm_bar_edge(second, b))) return std::nullopt;
            return std::pair{a, b};
        }
        return std::pair{0u, 0u};  // no bar on one side and a clearly different one on the other
    }

    std::vector<BarSample> accepted_;
    LetterboxPicture picture_;
    std::uint32_t rows_ = 0, cols_ = 0;
    std::array<std::uint32_t, 4> smallest_{};
};

// The content rectangle in probe coordinates, turned into the displayed orientation.
LetterboxResult content_rectangle(const std::array<std::uint32_t, 4>& bars, std::uint32_t rows, std::uint32_t cols,
                                  std::uint8_t quarter_turns) {
    if (bars == std::array<std::uint32_t, 4>{}) return {LetterboxResult::no_bars, 0, 0, 1, 1};
    const float x0 = static_cast<float>(bars[Left]) / static_cast<float>(cols);
    const float y0 = static_cast<float>(bars[Top]) / static_cast<float>(rows);
    const float x1 = x0 + static_cast<float>(cols - bars[Left] - bars[Right]) / static_cast<float>(cols);
    const float y1 = y0 + static_cast<float>(rows - bars[Top] - bars[Bottom]) / static_cast<float>(rows);
    switch (quarter_turns % 4) {
        case 1: return {LetterboxResult::bars_found, 1 - y1, x0, y1 - y0, x1 - x0};
        case 2: return {LetterboxResult::bars_found, 1 - x1, 1 - y1, x1 - x0, y1 - y0};
        case 3: return {LetterboxResult::bars_found, y0, 1 - x1, y1 - y0, x1 - x0};
        default: return {LetterboxResult::bars_found, x0, y0, x1 - x0, y1 - y0};
    }
}

// Moves the read-back one step: start a mapping, or take a completed one as a sample.
void advance_readback(LetterboxCollection& c) {
    if (!c.readback) return;
    if (c.slot == LetterboxCollection::Slot::MapToStart) {
        c.readback->request_map();
        c.slot = LetterboxCollection::Slot::MapPending;
        return;
    }
    if (c.slot != LetterboxCollection::Slot::MapPending) return;
    switch (c.readback->map_state()) {
        case ProbeReadback::MapState::Pending: return;
        case ProbeReadback::MapState::Failed: c.slot = LetterboxCollection::Slot::Idle; return;
        case ProbeReadback::MapState::Ready: break;
    }
    if (auto sample = decode_line_probe(c.readback->mapped_bytes(), c.probe_rows, c.probe_columns))
        c.samples.push_back(std::move(*sample));
    c.readback->unmap();
    c.slot = LetterboxCollection::Slot::Idle;
}

}  // namespace

std::optional<LineProbeResult> decode_line_probe(std::span<const std::uint8_t> bytes, std::uint32_t rows,
                                                 std::uint32_t columns) {
    const std::uint64_t needed = (static_cast<std::uint64_t>(rows) + columns) * 8 + 4;
    if (bytes.size() < needed) return std::nullopt;
    LineProbeResult result;
    result.row_count = rows;
    result.column_count = columns;
    const std::size_t r = rows, c = columns;
    for (std::size_t i = 0; i < r; ++i) {
        const std::uint64_t mean = (static_cast<std::uint64_t>(read_word(bytes, r + c + 1 + i)) + c / 2) / std::max<std::size_t>(c, 1);
        result.rows.push_back({static_cast<std::uint8_t>(std::min<std::uint32_t>(read_word(bytes, i), 255)),
                               static_cast<std::uint8_t>(std::min<std::uint64_t>(mean, 255))});
    }
    for (std::size_t j = 0; j < c; ++j) {
        const std::uint64_t mean = (static_cast<std::uint64_t>(read_word(bytes, 2 * r + c + 1 + j)) + r / 2) / std::max<std::size_t>(r, 1);
        result.columns.push_back({static_cast<std::uint8_t>(std::min<std::uint32_t>(read_word(bytes, r + j), 255)),
                                  static_cast<std::uint8_t>(std::min<std::uint64_t>(mean, 255))});
    }
    result.total = read_word(bytes, r + c);
    result.cells = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(rows) * columns, UINT32_MAX));
    return result;
}

LetterboxResult decide_letterbox(const std::vector<LineProbeResult>& samples, const LetterboxPicture& picture) {
    std::vector<BarSample> accepted = accepted_samples(samples);
    if (accepted.empty()) return {LetterboxResult::undecided};
    const BarDecision decision(std::move(accepted), picture);
    const auto bars = decision.bars();
    if (!bars) return {LetterboxResult::undecided};
    return content_rectangle(*bars, decision.rows(), decision.cols(), picture.quarter_turns);
}

void detect_letterbox(LetterboxResult& result, LetterboxCollection& collection, std::chrono::steady_clock::time_point now) {
    result = {};
    if (collection.slot == LetterboxCollection::Slot::Inactive) return;
    advance_readback(collection);
    const auto elapsed = now - collection.started;
    const auto seconds = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (collection.samples.empty() ? seconds < 3 : (!collection.stop && seconds < 1)) return;
    collection.slot = LetterboxCollection::Slot::Inactive;
    const std::vector<LineProbeResult> samples = std::move(collection.samples);
    collection.samples.clear();
    result = samples.empty() ? LetterboxResult{LetterboxResult::undecided} : decide_letterbox(samples, collection.picture);
}

}  // namespace nuvra::detection
