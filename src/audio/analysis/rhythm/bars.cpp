// Pauses, the bass per beat and the rhythm figures per bar.
#include <algorithm>
#include <cmath>

#include "audio/analysis/rhythm/rhythm.h"

namespace nuvra::audio::analysis::rhythm {
namespace {

int slot_weight(std::size_t s, std::uint32_t beats_per_bar) {
    if (s == 0) return 0;
    if (beats_per_bar == 3) {
        if (s % 4 == 0) return -1;
        return s % 2 == 0 ? -2 : -3;
    }
    if (s == 8) return -1;
    if (s % 4 == 0) return -2;
    return s % 2 == 0 ? -3 : -4;
}

float syncopation_sum(std::span<const std::uint8_t> pattern, bool is_onset_after, std::uint32_t beats_per_bar) {
    float sum = 0;
    const std::size_t slots = pattern.size();
    for (std::size_t s = 0; s < slots; ++s) {
        if (pattern[s] == 0) continue;
        const int w = slot_weight(s, beats_per_bar);
        int r = 0;
        if (s + 1 == slots) {
            if (is_onset_after) continue;
            r = 0;
        } else if (pattern[s + 1] != 0) {
            continue;
        } else {
            std::size_t e = s + 1;
            r = slot_weight(e, beats_per_bar);
            while (e < slots && pattern[e] == 0) r = std::max(r, slot_weight(e++, beats_per_bar));
            if (e == slots && !is_onset_after) r = 0;
        }
        if (r > w) sum += static_cast<float>(r - w);
    }
    return sum;
}

}  // namespace

QuietStretches find_pauses(Frames frames, std::span<const Section> sections, std::span<const double> beats) {
    const std::size_t n = frames.size();
    const auto ibi = static_cast<std::int64_t>(round_to_count(median_beat_interval(beats)));
    const auto min_length = static_cast<std::uint64_t>(std::max<std::int64_t>(ibi - 5, 0));
    std::vector<FrameRange> runs;
    for (const Section& section : sections) {
        const std::size_t start = std::min<std::size_t>(section.start, n);
        const std::size_t end = std::min<std::size_t>(section.end, n);
        if (end <= start) continue;
        std::vector<float> levels;
        for (std::size_t i = start; i < end; ++i) levels.push_back(frames[i][kColLevel]);
        const float threshold = std::max(upper_median(levels) - 12.0f, -70.0f);
        std::size_t i = start;
        while (i < end) {
            if (!(frames[i][kColLevel] < threshold)) {
                ++i;
                continue;
            }
            const std::size_t run_start = i;
            while (i < end && frames[i][kColLevel] < threshold) ++i;
            if (!runs.empty() && runs.back().end == run_start) {
                runs.back().end = i;
            } else {
                runs.push_back({run_start, i});
            }
        }
    }
    std::erase_if(runs, [&](const FrameRange& r) { return r.end - r.start < min_length; });
    QuietStretches quiet;
    if (!runs.empty() && runs.front().start == 0) {
        quiet.lead_in = runs.front();
        runs.erase(runs.begin());
    }
    if (!runs.empty() && runs.back().end == n) {
        quiet.ring_off = runs.back();
        runs.pop_back();
    }
    quiet.pauses = std::move(runs);
    return quiet;
}

std::vector<float> beat_bass(Frames frames, std::span<const double> beats) {
    const std::size_t n = frames.size();
    const double ibi = median_beat_interval(beats);
    std::vector<float> bass;
    bass.reserve(beats.size());
    std::vector<float> pitches;
    for (std::size_t k = 0; k < beats.size(); ++k) {
        const double next = k + 1 < beats.size() ? beats[k + 1] : beats[k] + ibi;
        const std::size_t u = std::min(n, static_cast<std::size_t>(std::floor(std::max(beats[k], 0.0))));
        std::size_t v = std::min(n, static_cast<std::size_t>(std::floor(std::max(next, 0.0))));
        v = std::max(v, u);
        pitches.clear();
        for (std::size_t i = u; i < v; ++i) {
            if (frames[i][kColBass] > 0) pitches.push_back(frames[i][kColBass]);
        }
        const bool is_sparse = 0.25 * static_cast<double>(v - u) > static_cast<double>(pitches.size());
        bass.push_back(pitches.empty() || is_sparse ? 0.0f : upper_median(pitches));
    }
    return bass;
}

std::vector<BarRhythm> bar_rhythm(std::span<const std::uint64_t> onsets, std::span<const double> beats,
                                  std::span<const std::uint64_t> downbeats, std::uint32_t beats_per_bar,
                                  bool is_tempo_clear) {
    const std::size_t nb = beats.size();
    const double ibi = median_beat_interval(beats);
    std::vector<BarRhythm> bars;
    bars.reserve(downbeats.size());
    for (std::size_t j = 0; j < downbeats.size(); ++j) {
        const std::size_t t1 = downbeats[j];
        const std::size_t t2 = j + 1 < downbeats.size() ? downbeats[j + 1] : nb;
        const std::vector<std::uint8_t> pattern = sixteenth_onset_pattern(onsets, beats, t1, t2, ibi);
        bool is_onset_after = true;
        if (j + 1 < downbeats.size()) is_onset_after = sixteenth_onset_pattern(onsets, beats, t2, t2 + 1, ibi)[0] != 0;
        const std::size_t beats_in_bar = t2 > t1 ? t2 - t1 : 1;
        BarRhythm bar;
        const auto hits = std::count(pattern.begin(), pattern.end(), std::uint8_t{1});
        bar.onset_density = static_cast<float>(hits) / static_cast<float>(beats_in_bar);
        const std::size_t e = nb == 0 ? 0 : std::min(nb - 1, t2);
        if (is_tempo_clear && t1 < e) {
            bar.local_tempo_valid = 1;
            bar.local_tempo_bpm = static_cast<float>(static_cast<double>(e - t1) * 6000.0 / (beats[e] - beats[t1]));
        }
        if (is_tempo_clear) {
            bar.syncopation_valid = 1;
            bar.syncopation = syncopation_sum(pattern, is_onset_after, beats_per_bar) / static_cast<float>(beats_in_bar);
        }
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace nuvra::audio::analysis::rhythm
