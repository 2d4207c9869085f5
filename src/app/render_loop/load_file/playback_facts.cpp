#include "app/render_loop/load_file/playback_facts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/ascii.h"
#include "input/language/language.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kSyncTarget = "nuvra::app::render_loop::sync";

bool same_file(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).compare(std::filesystem::path(b)) == 0;
}

std::string primary_subtag(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

// The IEEE-754 total order: negative NaN first, then the numbers, then positive NaN.
bool total_less(float a, float b) {
    const auto key = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? ~bits ^ std::numeric_limits<std::int32_t>::min() : bits;
    };
    return key(a) < key(b);
}

float percentile(const std::vector<float>& sorted, float p) {
    const std::size_t n = sorted.size();
    const float rank = static_cast<float>(n - 1) * p / 100.0f;
    const auto i = static_cast<std::size_t>(std::floor(rank));
    const float next = sorted[std::min(i + 1, n - 1)];
    return sorted[i] + (rank - static_cast<float>(i)) * (next - sorted[i]);
}

}  // namespace

MediaTime clip_time_ticks(const playlist::ClipTime& time) {
    const __int128 ticks = (static_cast<__int128>(time.secs) * 1'000'000'000 + time.nanos) / 100;
    if (ticks > std::numeric_limits<std::int64_t>::max()) return MediaTime::max();
    return MediaTime(static_cast<std::int64_t>(ticks));
}

RunOn runs_on_into_next(std::span<const playlist::PlaylistEntry> entries, std::size_t index) {
    if (index + 1 >= entries.size()) return {};
    const playlist::PlaylistEntry& a = entries[index];
    const playlist::PlaylistEntry& b = entries[index + 1];
    const bool runs = a.clip && b.clip && same_file(a.locator, b.locator) && a.title_selection == b.title_selection &&
                      a.clip->stop && *a.clip->stop == b.clip->start;
    return {runs, index + 1};
}

std::optional<TrackRange> track_range(std::span<const playlist::PlaylistEntry> entries, std::size_t index) {
    if (index >= entries.size() || !entries[index].clip) return std::nullopt;
    const playlist::ClipRange& clip = *entries[index].clip;
    TrackRange range{.start = clip_time_ticks(clip.start)};
    if (!clip.stop) return range;
    range.stop = clip_time_ticks(*clip.stop);
    std::optional<MediaTime> run_end = range.stop;
    for (std::size_t i = index; run_end;) {
        const RunOn on = runs_on_into_next(entries, i);
        if (!on.runs_on) break;
        i = on.next;
        const auto& next = entries[i].clip;
        run_end = next && next->stop ? std::optional(clip_time_ticks(*next->stop)) : std::nullopt;
    }
    range.run_end = run_end;
    return range;
}

std::string preferred_audio_code(std::string_view setting, std::string_view ui_tag) {
    return std::string(setting == "auto" ? ui_tag : setting);
}

bool language_matches(std::string_view track_language, std::string_view code) {
    std::string track = primary_subtag(track_language);
    if (const auto known = input::lookup_language(track)) track = std::string(known->code);
    else track = ascii::to_lower(track);
    return !track.empty() && track == primary_subtag(code);
}

std::optional<std::uint64_t> pick_preferred_audio_track(std::span<const AudioTrackTag> tracks, std::uint64_t playing,
                                                        std::string_view code) {
    if (code.empty() || code == "auto") return std::nullopt;
    const auto match = std::ranges::find_if(tracks, [&](const AudioTrackTag& t) { return language_matches(t.language, code); });
    if (match == tracks.end() || match->id == playing) return std::nullopt;
    NUVRA_LOG_INFO(kSyncTarget, "audio: auto-selecting track {} (lang '{}') matching preference '{}'", match->id, match->language,
                   code);
    return match->id;
}

std::optional<CadenceSummary> summarize_cadence(std::vector<float> samples) {
    if (samples.empty()) return std::nullopt;
    std::ranges::sort(samples, total_less);
    return CadenceSummary{.count = samples.size(),
                          .p50 = percentile(samples, 50),
                          .p95 = percentile(samples, 95),
                          .p99 = percentile(samples, 99),
                          .max = samples.back()};
}

}  // namespace nuvra::app::render_loop::load_file
