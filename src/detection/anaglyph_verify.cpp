#include "detection/anaglyph_verify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/core.h>

#include "detection/internal/anaglyph_windows.h"
#include "detection/internal/pixel_grid.h"
#include "logging/logging.h"

namespace nuvra::detection {
namespace {

using internal::ChannelGradients;
using internal::WindowLayout;
using internal::WindowMatch;

constexpr std::string_view log_target = "nuvra::detection::anaglyph_verify";

constexpr float strong_match = 0.5f;
constexpr float distinct_peak = 0.15f;
constexpr float clear_of_zero = 0.1f;
constexpr std::uint32_t family_moved = 3;
constexpr float family_share = 0.04f;
constexpr std::uint32_t depth_off_mode = 2;
constexpr std::uint32_t depth_at_rest = 2;
constexpr std::uint32_t depth_at_rest_shift = 4;
constexpr std::uint32_t aberration_shift = 6;
constexpr float refute_chroma = 0.07f;

enum Channel : std::size_t { R = 0, G = 1, B = 2 };
// Channel pairs (first, second): 0 = (R, G), 1 = (R, B), 2 = (G, B).
constexpr std::array<std::pair<Channel, Channel>, 3> pairs{{{R, G}, {R, B}, {G, B}}};

struct ColourGrid {
    std::uint32_t cols = 0, rows = 0;
    std::array<std::vector<float>, 3> channels;  // 0..1 per cell
};

struct GlobalMeasures {
    std::array<bool, 3> empty{};  // R, G, B: a channel with (almost) nothing in it
    float mean_chroma = 0;
};

struct FamilyTally {
    AnaglyphFamily family = AnaglyphFamily::RedCyan;
    std::uint32_t moved = 0, judged = 0, at_rest = 0, off_mode = 0, max_shift = 0, outer = 0, radial = 0;
    std::vector<std::int32_t> shifts;  // recorded v of every moved window
    std::int32_t vote = 0;             // +1 per outer window whose shift points to its side, -1 otherwise
};

// The rows of the family table: which pairs move, which rests, and how v and consistency are read.
struct FamilyRule {
    AnaglyphFamily family;
    std::size_t pair_a, pair_b, resting;
    std::int32_t v_sign;  // v = v_sign × sA
    bool consistent(std::int32_t a, std::int32_t b) const {
        switch (family) {
            case AnaglyphFamily::RedCyan: return std::abs(a - b) <= 1;
            case AnaglyphFamily::GreenMagenta: return std::abs(-a - b) <= 1;
            case AnaglyphFamily::BlueYellow: return std::abs(b - a) <= 1;
        }
        return false;
    }
};
constexpr std::array<FamilyRule, 3> family_rules{{
    {AnaglyphFamily::RedCyan, 0, 1, 2, 1},
    {AnaglyphFamily::GreenMagenta, 0, 2, 1, -1},
    {AnaglyphFamily::BlueYellow, 1, 2, 0, -1},
}};

ColourGrid colour_grid(const PixelSource& picture, const internal::GridShape& shape) {
    ColourGrid grid{shape.cols, shape.rows, {}};
    for (auto& channel : grid.channels) channel.assign(static_cast<std::size_t>(shape.cols) * shape.rows, 0.0f);
    std::vector<std::array<std::uint64_t, 3>> sums(shape.cols);
    for (std::uint32_t r = 0; r < shape.rows; ++r) {
        std::fill(sums.begin(), sums.end(), std::array<std::uint64_t, 3>{});
        const internal::CellRange rows = shape.row_ranges[r];
        for (std::uint32_t y = rows.begin; y < rows.end; ++y) {
            const std::uint8_t* row = picture.bytes.data() + static_cast<std::size_t>(y) * picture.width * 4;
            for (std::uint32_t c = 0; c < shape.cols; ++c)
                for (std::uint32_t x = shape.column_ranges[c].begin; x < shape.column_ranges[c].end; ++x)
                    for (std::size_t ch = 0; ch < 3; ++ch) sums[c][ch] += row[static_cast<std::size_t>(x) * 4 + ch];
        }
        for (std::uint32_t c = 0; c < shape.cols; ++c) {
            const std::uint64_t count = static_cast<std::uint64_t>(rows.end - rows.begin) *
                                        (shape.column_ranges[c].end - shape.column_ranges[c].begin);
            for (std::size_t ch = 0; ch < 3; ++ch)
                grid.channels[ch][static_cast<std::size_t>(r) * shape.cols + c] =
                    count == 0 ? 0.0f : static_cast<float>(static_cast<double>(sums[c][ch]) / (count * 255.0));
        }
    }
    return grid;
}

GlobalMeasures global_measures(const ColourGrid& grid) {
    GlobalMeasures measures;
    const std::size_t cells = grid.channels[0].size();
    for (std::size_t ch = 0; ch < 3; ++ch) {
        std::array<std::uint64_t, 256> histogram{};
        double sum = 0;
        for (float v : grid.channels[ch]) {
            ++histogram[static_cast<std::size_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f))];
            sum += v;
        }
        std::size_t p99 = 255;
        std::uint64_t cumulative = 0;
        for (std::size_t bucket = 0; bucket < 256; ++bucket) {
            cumulative += histogram[bucket];
            if (static_cast<double>(cumulative) >= 0.99 * static_cast<double>(cells)) {
                p99 = bucket;
                break;
            }
        }
        measures.empty[ch] = p99 / 255.0 < 0.3 && sum / static_cast<double>(cells) < 0.05;
    }
    double chroma = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        const float r = grid.channels[R][i], g = grid.channels[G][i], b = grid.channels[B][i];
        chroma += std::max({r, g, b}) - std::min({r, g, b});
    }
    measures.mean_chroma = static_cast<float>(chroma / static_cast<double>(cells));
    return measures;
}

// Whether a pair moved in a window: a clear, strong best shift away from zero and the margin.
bool moved_clearly(const WindowMatch& m, std::int32_t margin) {
    return m.shift != 0 && std::abs(m.shift) != margin && m.best >= strong_match && m.best - m.zero >= clear_of_zero &&
           m.best - m.second >= distinct_peak;
}

bool rests_clearly(const WindowMatch& m) {
    return m.shift == 0 && m.best >= strong_match && m.best - m.second >= distinct_peak;
}

void record_moved(FamilyTally& tally, const WindowLayout& layout, std::uint32_t window, std::int32_t v) {
    tally.shifts.push_back(v);
    const float d = static_cast<float>(layout.window_x(window) + internal::tile_cells) - 0.5f * static_cast<float>(layout.cols);
    if (std::abs(d) < 0.125f * static_cast<float>(layout.cols)) return;
    ++tally.outer;
    tally.vote += ((v > 0 && d > 0) || (v <= 0 && d < 0)) ? 1 : -1;
}

struct Measured {
    const WindowLayout& layout;
    const std::array<ChannelGradients, 3>& channels;
    const std::array<std::vector<WindowMatch>, 3>& matches;  // per pair, per window
};

FamilyTally family_tally(const Measured& in, const FamilyRule& rule) {
    FamilyTally tally;
    tally.family = rule.family;
    for (std::uint32_t k = 0; k < in.layout.window_count(); ++k) {
        const std::uint32_t wx = in.layout.window_x(k), wy = in.layout.window_y(k);
        if (!std::all_of(in.channels.begin(), in.channels.end(), [&](const auto& c) { return c.is_textured(wx, wy); }))
            continue;
        ++tally.judged;
        const WindowMatch& rest = in.matches[rule.resting][k];
        if (rest.shift != 0 || rest.best < strong_match) continue;
        const WindowMatch& a = in.matches[rule.pair_a][k];
        const WindowMatch& b = in.matches[rule.pair_b][k];
        if (rests_clearly(a) && rests_clearly(b)) {
            ++tally.at_rest;
            continue;
        }
        const auto confirms = [&](std::size_t pair, std::int32_t shift) {
            return internal::confirm_window_shift(in.channels[pairs[pair].first], in.channels[pairs[pair].second],
                                                  in.layout, k, shift);
        };
        if (moved_clearly(a, in.layout.margin) && moved_clearly(b, in.layout.margin) &&
            rule.consistent(a.shift, b.shift) && confirms(rule.pair_a, a.shift) && confirms(rule.pair_b, b.shift))
            record_moved(tally, in.layout, k, rule.v_sign * a.shift);
    }
    return tally;
}

// Red with one other channel, the third empty (red-green or red-blue glasses): one pair decides.
FamilyTally two_colour_tally(const Measured& in, Channel other) {
    FamilyTally tally;
    const std::size_t pair = other == G ? 0 : 1;
    for (std::uint32_t k = 0; k < in.layout.window_count(); ++k) {
        const std::uint32_t wx = in.layout.window_x(k), wy = in.layout.window_y(k);
        if (!in.channels[R].is_textured(wx, wy) || !in.channels[other].is_textured(wx, wy)) continue;
        ++tally.judged;
        const WindowMatch& m = in.matches[pair][k];
        if (rests_clearly(m)) {
            ++tally.at_rest;
        } else if (moved_clearly(m, in.layout.margin) &&
                   internal::confirm_window_shift(in.channels[R], in.channels[other], in.layout, k, m.shift)) {
            record_moved(tally, in.layout, k, m.shift);
        }
    }
    return tally;
}

void summarize_shifts(FamilyTally& tally) {
    tally.moved = static_cast<std::uint32_t>(tally.shifts.size());
    std::map<std::int32_t, std::uint32_t> counts;
    for (std::int32_t v : tally.shifts) {
        ++counts[v];
        tally.max_shift = std::max(tally.max_shift, static_cast<std::uint32_t>(std::abs(v)));
    }
    std::int32_t mode = 0;
    std::uint32_t mode_count = 0;
    for (const auto& [value, count] : counts)  // ascending: on equal counts the smallest value
        if (count > mode_count) mode = value, mode_count = count;
    for (std::int32_t v : tally.shifts)
        if (std::abs(v - mode) > 1) ++tally.off_mode;
    tally.radial = (tally.outer + static_cast<std::uint32_t>(std::abs(tally.vote))) / 2;
}

bool enough_moved(const FamilyTally& t) {
    return t.moved >= family_moved && static_cast<float>(t.moved) >= family_share * static_cast<float>(t.judged);
}

bool tally_passes(const FamilyTally& t) {
    const bool depth = t.off_mode >= depth_off_mode || (t.at_rest >= depth_at_rest && t.max_shift >= depth_at_rest_shift);
    const bool not_aberration = t.max_shift > aberration_shift || t.outer * 10 < t.moved * 8 || t.radial * 10 < t.outer * 9;
    return enough_moved(t) && depth && not_aberration;
}

AnaglyphVerdict decide(const std::vector<FamilyTally>& tallies, const GlobalMeasures& global, std::uint32_t windows) {
    const FamilyTally* winner = nullptr;
    for (const FamilyTally& t : tallies)
        if (tally_passes(t) && (!winner || t.moved >= winner->moved)) winner = &t;  // ties: the later tally
    if (winner) return {AnaglyphVerdict::Kind::Confirmed, winner->family, winner->moved, winner->judged};
    std::uint32_t most_judged = 0;
    for (const FamilyTally& t : tallies) most_judged = std::max(most_judged, t.judged);
    const bool some_moved = std::any_of(tallies.begin(), tallies.end(), enough_moved);
    if (global.mean_chroma < refute_chroma || static_cast<float>(most_judged) < 0.2f * static_cast<float>(windows) ||
        some_moved)
        return {};
    return {AnaglyphVerdict::Kind::Refuted};
}

std::string_view family_name(AnaglyphFamily family) {
    switch (family) {
        case AnaglyphFamily::RedCyan: return "RedCyan";
        case AnaglyphFamily::GreenMagenta: return "GreenMagenta";
        case AnaglyphFamily::BlueYellow: return "BlueYellow";
    }
    return "?";
}

void log_verification(const ColourGrid& grid, const GlobalMeasures& global, const std::vector<FamilyTally>& tallies,
                      const AnaglyphVerdict& verdict) {
    if (!log::level_enabled(log::Level::Info)) return;
    std::string rendered;
    for (const FamilyTally& t : tallies) {
        if (!rendered.empty()) rendered += "; ";
        rendered += fmt::format("{}: moved {}/{} off-mode {} at-rest {} outer {} radial {} max-shift {}",
                                family_name(t.family), t.moved, t.judged, t.off_mode, t.at_rest, t.outer, t.radial,
                                t.max_shift);
    }
    const std::string empty = fmt::format("[{}, {}, {}]", global.empty[R], global.empty[G], global.empty[B]);
    NUVRA_LOG_INFO(log_target,
                   "anaglyph verify: {}x{} chroma={:.3f} empty={} [{}] (moved >={} and >={:.0f} % of judged, depth "
                   "tiles >={}, at-rest counts past {} px, aberration up to {} px) -> {}",
                   grid.cols, grid.rows, global.mean_chroma, empty, rendered, 3, 4.0, 2, 3, 6, verdict.debug_text());
}

std::vector<FamilyTally> all_tallies(const ColourGrid& grid, const GlobalMeasures& global, const WindowLayout& layout) {
    std::array<ChannelGradients, 3> channels;
    for (std::size_t ch = 0; ch < 3; ++ch) channels[ch] = internal::prepare_channel(grid.channels[ch], grid.cols, grid.rows);
    std::array<std::vector<WindowMatch>, 3> matches;
    for (std::size_t p = 0; p < 3; ++p)
        matches[p] = internal::scan_pair(channels[pairs[p].first], channels[pairs[p].second], layout);
    const Measured measured{layout, channels, matches};
    std::vector<FamilyTally> tallies;
    for (const FamilyRule& rule : family_rules) tallies.push_back(family_tally(measured, rule));
    if (!global.empty[R] && global.empty[G] != global.empty[B])
        tallies.push_back(two_colour_tally(measured, global.empty[G] ? B : G));
    for (FamilyTally& t : tallies) summarize_shifts(t);
    return tallies;
}

}  // namespace

std::string AnaglyphVerdict::debug_text() const {
    switch (kind) {
        case Kind::Confirmed:
            return fmt::format("Confirmed {{ family: {}, moved_tiles: {}, textured_tiles: {} }}", family_name(family),
                               moved_tiles, textured_tiles);
        case Kind::Refuted: return "Refuted";
        case Kind::Inconclusive: break;
    }
    return "Inconclusive";
}

AnaglyphVerdict verify_anaglyph_pixels(const PixelSource& picture) {
    if (picture.kind != PixelSource::Kind::Rgba8 || !picture.is_valid()) return {};
    const internal::GridShape shape = internal::make_grid_shape(picture.width, picture.height);
    const auto margin = std::max(static_cast<std::int32_t>(std::round(
                                     static_cast<float>(std::max(shape.cols, shape.rows)) * 0.0625f)), 4);
    if (shape.rows < 32 || shape.cols < 2 * static_cast<std::uint32_t>(margin) + 32) return {};
    const ColourGrid grid = colour_grid(picture, shape);
    const GlobalMeasures global = global_measures(grid);
    const WindowLayout layout = internal::make_window_layout(grid.cols, grid.rows, margin);
    const std::vector<FamilyTally> tallies = all_tallies(grid, global, layout);
    const AnaglyphVerdict verdict = decide(tallies, global, layout.window_count());
    log_verification(grid, global, tallies, verdict);
    return verdict;
}

}  // namespace nuvra::detection
