#include "audio/analysis/structure/structure.h"

#include <algorithm>
#include <cmath>

#include "audio/analysis/harmony/harmony.h"
#include "audio/analysis/rhythm/rhythm.h"

namespace nuvra::audio::analysis::structure {

float dynamic_range_db(std::span<const StructureFrame> frames) {
    std::vector<float> levels;
    for (const StructureFrame& f : frames) {
        if (f[kColLevel] > -90.0f) levels.push_back(f[kColLevel]);
    }
    if (levels.size() < 10) return 0.0f;
    std::sort(levels.begin(), levels.end());
    const float last = static_cast<float>(levels.size() - 1);
    const auto hi = static_cast<std::size_t>(std::round(0.9f * last));
    const auto lo = static_cast<std::size_t>(std::round(0.1f * last));
    return levels[hi] - levels[lo];
}

TrackStructure analyze_structure(std::span<const StructureFrame> frames) {
    TrackStructure out;
    const std::size_t n = frames.size();
    if (n < kMinStructureFrames) return out;

    const rhythm::Novelty n1 = rhythm::novelty_curve(frames, 0);
    const rhythm::Tempo tempo = rhythm::estimate_tempo(n1);
    out.beats = tempo.is_clear ? rhythm::track_beats(n1.curve, tempo.period) : rhythm::fixed_beat_grid(n);

    const rhythm::Meter meter = rhythm::choose_meter(frames, out.beats, tempo.is_clear);
    out.downbeats = rhythm::downbeats_of(meter, out.beats.size());
    out.beats_per_bar = meter.beats_per_bar;

    out.sections = find_sections(frames, bar_bounds(out.beats, out.downbeats, n));
    for (const Section& section : out.sections) out.keys.push_back(harmony::section_key(frames, section));

    rhythm::QuietStretches quiet = rhythm::find_pauses(frames, out.sections, out.beats);
    out.lead_in = quiet.lead_in;
    out.ring_off = quiet.ring_off;
    out.pauses = std::move(quiet.pauses);

    if (!out.sections.empty()) out.modulations = harmony::find_modulations(frames, out.sections, out.keys);

    for (std::size_t i = 0; i < out.sections.size(); ++i) {
        const Section& section = out.sections[i];
        const std::uint64_t end = std::min<std::uint64_t>(section.end, n);
        double sum = 0;
        for (std::uint64_t f = section.start; f < end; ++f) sum += frames[f][kColWidth];
        out.width.push_back(end > section.start ? static_cast<float>(sum / static_cast<double>(end - section.start)) : 0.0f);
        const auto earlier = std::count_if(out.sections.begin(), out.sections.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const Section& s) { return s.label == section.label; });
        out.returns.push_back(static_cast<std::uint32_t>(earlier));
    }

    if (out.beats.size() >= 2) out.chord_changes = harmony::find_chord_changes(frames, out.beats);
    out.bass = rhythm::beat_bass(frames, out.beats);

    const std::vector<std::uint64_t> onsets = rhythm::pick_onset_peaks(n1.curve);
    out.bars = rhythm::bar_rhythm(onsets, out.beats, out.downbeats, out.beats_per_bar, tempo.is_clear);

    const double interval = median_beat_interval(out.beats);
    rhythm::BuildDetector builds(out.sections, out.downbeats, out.beats, onsets, frames, n, interval);
    while (auto build = builds.next()) out.builds.push_back(std::move(*build));

    out.dynamic_range_db = dynamic_range_db(frames);
    if (tempo.is_clear) out.bpm = 6000.0f / tempo.period;
    return out;
}

}  // namespace nuvra::audio::analysis::structure
