// The summary of a track's structure as the timeline logs it, and the onset window query.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/analysis/timeline/timeline.h"

namespace nuvra::audio::analysis::timeline {
namespace {

constexpr const char* kTonicNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Rounded to the nearest multiple of `step`, half away from zero, written shortest.
std::string rounded(double value, double step) {
    const double r = std::round(value / step) * step;
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::round(-std::log10(step)));
    std::string text = fmt::format("{:.{}f}", r, decimals);
    // A value that rounds to zero is written without its sign.
    const bool is_zero = std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || c == '0' || c == '.'; });
    if (is_zero && text.starts_with('-')) text.erase(0, 1);
    return text;
}

std::string key_text(const TrackStructure& s) {
    for (const SectionKey& key : s.keys) {
        if (key.mode == 2) continue;
        return fmt::format("{} {} ({:.2f})", kTonicNames[key.tonic % 12], key.mode == 0 ? "major" : "minor", key.strength);
    }
    return "-";
}

double drift(const TrackStructure& s) {
    if (!s.bpm) return 0.0;
    std::vector<double> values;
    for (std::size_t i = 0; i < s.bars.size() && i + 1 < s.downbeats.size(); ++i) {
        if (s.downbeats[i + 1] - s.downbeats[i] != s.beats_per_bar || s.bars[i].local_tempo_valid != 1) continue;
        values.push_back(std::abs(s.bars[i].local_tempo_bpm / *s.bpm - 1.0));
    }
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::round(static_cast<double>(values.size() - 1) * 0.95))];
}

}  // namespace

std::vector<std::pair<std::string, std::string>> structure_summary(const TrackStructure& s) {
    std::vector<std::pair<std::string, std::string>> out;
    if (s.bpm) out.emplace_back("bpm", rounded(*s.bpm, 0.1));
    out.emplace_back("beats", std::to_string(s.beats.size()));
    out.emplace_back("beats_per_bar", std::to_string(s.beats_per_bar));
    out.emplace_back("sections", std::to_string(s.sections.size()));
    out.emplace_back("key", key_text(s));
    out.emplace_back("modulations", std::to_string(s.modulations.size()));
    if (!s.returns.empty()) out.emplace_back("returns", std::to_string(*std::max_element(s.returns.begin(), s.returns.end())));
    out.emplace_back("chord_changes", std::to_string(s.chord_changes.size()));
    out.emplace_back("bass_beats", std::to_string(std::count_if(s.bass.begin(), s.bass.end(), [](float b) { return b > 0; })));
    double density = 0, syncopation = 0;
    std::size_t valid = 0;
    for (const BarRhythm& bar : s.bars) {
        density += bar.onset_density;
        if (bar.syncopation_valid == 1) syncopation += bar.syncopation, ++valid;
    }
    out.emplace_back("density", rounded(s.bars.empty() ? 0.0 : density / static_cast<double>(s.bars.size()), 0.01));
    out.emplace_back("syncopation", rounded(valid == 0 ? 0.0 : syncopation / static_cast<double>(valid), 0.01));
    out.emplace_back("drift", rounded(drift(s), 0.001));
    out.emplace_back("pauses", std::to_string(s.pauses.size()));
    if (s.lead_in) out.emplace_back("lead_in_s", rounded(static_cast<double>(s.lead_in->end - s.lead_in->start) / 100.0, 0.1));
    if (s.ring_off) out.emplace_back("ring_off_s", rounded(static_cast<double>(s.ring_off->end - s.ring_off->start) / 100.0, 0.1));
    std::vector<std::uint64_t> build_sections;
    float fill = 0;
    float brightening = s.builds.empty() ? 0.0f : s.builds.front().brightening;
    for (const Build& b : s.builds) {
        build_sections.push_back(b.section);
        for (float v : b.fill) fill = std::max(fill, v);
        brightening = std::max(brightening, b.brightening);
    }
    out.emplace_back("builds", fmt::format("[{}]", fmt::join(build_sections, ", ")));
    out.emplace_back("fill", rounded(fill, 0.1));
    out.emplace_back("brightening", rounded(brightening, 0.001));
    out.emplace_back("dynamic_range_db", rounded(s.dynamic_range_db, 0.1));
    double width = 0;
    for (float w : s.width) width += w;
    out.emplace_back("width", rounded(s.width.empty() ? 0.0 : width / static_cast<double>(s.width.size()), 0.01));
    return out;
}

std::optional<OnsetWindowEvent> next_onset_event(std::uint64_t first, std::uint64_t end, const AudioTimeline& timeline,
                                                 std::optional<std::span<const double>> beats,
                                                 std::span<const onsets::OnsetEvent> events, std::size_t& cursor) {
    while (cursor < events.size()) {
        const onsets::OnsetEvent& event = events[cursor++];
        if (event.frame < first || event.frame >= end) continue;
        const PackedMusicFrame* packed = timeline.frame(event.frame);
        if (packed == nullptr) continue;
        const MusicFrame frame = unpack_music_frame(*packed);
        const BandSpan bands = flux_channel_bands(event.channel);
        double weighted = 0, weights = 0;
        for (std::size_t b = bands.first; b < bands.end; ++b) {
            const float w = std::pow(std::clamp((frame[kSlotBandLevel + b] + 68.0f) / 46.0f, 0.0f, 1.0f), 2.0f);
            weighted += w * frame[kSlotBandPan + b];
            weights += w;
        }
        OnsetWindowEvent out;
        out.channel = event.channel;
        out.time_s = static_cast<double>(event.frame) / 100.0;
        out.strength = event.strength;
        out.band_pan = weights > 0 ? static_cast<float>(weighted / weights) : 0.0f;
        out.is_transient = event.transient;
        if (beats) {
            const double t = static_cast<double>(event.frame);
            const auto after = std::lower_bound(beats->begin(), beats->end(), t);
            bool is_near = after != beats->end() && *after - t <= 4.0;
            if (after != beats->begin()) is_near = is_near || t - *(after - 1) <= 4.0;
            out.is_accent = is_near && event.strength >= 0.7f;
        } else {
            out.is_accent = event.strength >= 1.2f;
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace nuvra::audio::analysis::timeline
