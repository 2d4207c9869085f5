// The presentation steps of animated IMSC cues: as many steps per interval as the painting cost
// of its presentation allows, none so late that the next one could not be painted in time.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/utf8.h"
#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

struct GlyphEntry {
    std::size_t style = 0;
    double size = 0;
    char32_t c = 0;
};

constexpr double kIsdCost = 1.0 / 12.0 + 0.002;

double copy_cost(const GlyphEntry& g) { return imsc_reference_glyph(g.c) ? g.size / 12.0 : g.size / 3.0; }
double render_cost(const GlyphEntry& g) { return imsc_reference_glyph(g.c) ? g.size / 1.2 : g.size / 0.6; }

double normalised_size(const StyledRun& run) {
    double f = 100.0 / 15.0;
    if (run.style.scale_y) {
        const float e = std::round(*run.style.scale_y * 100.0f);
        if (std::isnormal(e) && e > 0 && e != 100.0f) {
            const std::uint32_t u = e >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(e);
            f = u * (1.0 / 15.0);
        }
    }
    return (f / 100.0) * (f / 100.0);
}

std::uint64_t glyph_key(const GlyphEntry& g) { return static_cast<std::uint64_t>(g.style) << 32 | g.c; }

}  // namespace

bool imsc_reference_glyph(char32_t c) {
    struct Range {
        char32_t from, to;
        std::initializer_list<char32_t> except;
    };
    static const Range kRanges[] = {
        {0x20, 0x7E, {0x23, 0x27, 0x2F, 0x39, 0x3B, 0x3E, 0x40, 0x5A, 0x7A}},
        {0xA0, 0x2AE, {0xA5, 0xB3, 0xB7, 0xBE, 0xD6, 0xF6, 0x1BA, 0x1BF, 0x1C3, 0x293}},
        {0x391, 0x3A0, {}},
        {0x3A3, 0x3E0, {}},
        {0x400, 0x483, {0x481}},
        {0x48A, 0x52E, {}},
        {0x5D0, 0x5E9, {}},
        {0x1E00, 0x1EFE, {}},
        {0x2010, 0x2026, {0x2015, 0x2017, 0x201C}},
        {0x2030, 0x205D, {0x2038, 0x203E, 0x2040, 0x2043, 0x2051}},
    };
    for (const Range& r : kRanges)
        if (c >= r.from && c <= r.to) return std::find(r.except.begin(), r.except.end(), c) == r.except.end();
    return false;
}

std::vector<std::vector<MediaTime>> plan_imsc_steps(const std::vector<ImscPlanCue>& cues) {
    const std::size_t count = cues.size();
    std::vector<std::string> style_keys;
    std::vector<std::vector<GlyphEntry>> glyphs(count);
    std::vector<std::int64_t> s(count), e(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ExportCue& cue = *cues[i].cue;
        const bool force = cue.opacity && !cue.opacity->empty();
        for (const StyledRun& run : cue.runs) {
            if (run.text.empty()) continue;
            const std::string key = ttml_span_style_attrs(run, force);
            auto found = std::find(style_keys.begin(), style_keys.end(), key);
            if (found == style_keys.end()) found = style_keys.insert(style_keys.end(), key);
            const std::size_t style = static_cast<std::size_t>(found - style_keys.begin());
            const double size = normalised_size(run);
            for (std::size_t at = 0; at < run.text.size();) {
                const char32_t c = utf8::next_code_point(run.text, at);
                if (c != U'\r' && c != U'\n') glyphs[i].push_back({style, size, c});
            }
        }
        s[i] = std::max<std::int64_t>(cue.start.count(), 0) / 10'000;
        e[i] = std::max<std::int64_t>(cue.end.count(), 0) / 10'000;
    }
    std::vector<std::int64_t> b(s);
    b.insert(b.end(), e.begin(), e.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());

    // G(j) for every boundary, by one sweep.
    std::vector<std::vector<std::size_t>> groups(b.size());
    std::vector<std::size_t> group;
    std::size_t next = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
        std::erase_if(group, [&](std::size_t i) { return e[i] <= b[j]; });
        // The cues come sorted by start, so the ones not yet visited start at `next`.
        for (; next < count && s[next] <= b[j]; ++next)
            if (e[next] > b[j]) group.push_back(next);
        groups[j] = group;
    }

    std::vector<std::vector<MediaTime>> out(count);
    for (std::size_t k = 0; k + 1 < b.size(); ++k) {
        const std::vector<std::size_t>& g = groups[k];
        if (std::none_of(g.begin(), g.end(), [&](std::size_t i) { return cues[i].animated; })) continue;
        double c = 0;
        for (std::size_t i : g)
            for (const GlyphEntry& glyph : glyphs[i]) c += copy_cost(glyph);
        c += 1.0 / 12.0;
        c += 0.002;
        const double steps = std::floor((static_cast<double>(b[k + 1] - b[k]) / 1000.0) / c);
        std::int64_t n = std::isnan(steps) ? 0 : steps >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(steps);
        if (n < 2) n = 1;
        double deadline = std::numeric_limits<double>::infinity();
        std::size_t j = k + 1;
        while (j < b.size() && groups[j].empty()) ++j;
        if (j < b.size()) {
            std::unordered_set<std::uint64_t> buffer;
            for (std::size_t i : g)
                for (const GlyphEntry& glyph : glyphs[i]) buffer.insert(glyph_key(glyph));
            double d = kIsdCost;
            for (std::size_t i : groups[j])
                for (const GlyphEntry& glyph : glyphs[i])
                    d += buffer.insert(glyph_key(glyph)).second ? render_cost(glyph) : copy_cost(glyph);
            deadline = static_cast<double>(b[j]) / 1000.0 - d;
        }
        for (std::int64_t i = 1; i < n; ++i) {
            const std::int64_t t = b[k] + static_cast<std::int64_t>(static_cast<__int128>(b[k + 1] - b[k]) * i / n);
            if (static_cast<double>(t) / 1000.0 > deadline) break;
            for (std::size_t member : g)
                if (cues[member].animated) out[member].push_back(MediaTime(t * 10'000));
        }
    }
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal
