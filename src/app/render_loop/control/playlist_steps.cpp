#include "app/render_loop/control/playlist_steps.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/core.h>

#include "core/url/locator.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "playlist/order.h"

namespace nuvra::app::render_loop::control {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

void shuffle_now(PlaylistEntries& entries, bool move_current, std::size_t current, std::uint64_t& shuffle_state) {
    const auto order = playlist::shuffled_playlist_order(entries.size(), move_current, current, shuffle_state);
    playlist::reorder_playlist_entries(entries, order, current);
}

}  // namespace

NextIndex next_playlist_index(PlaylistEntries& playlist, std::size_t current, settings::PlaylistOrder order,
                              settings::PlaylistEnd end_mode, std::uint64_t& shuffle_state) {
    if (current + 1 < playlist.size()) return {true, current + 1};
    if (playlist.empty() || end_mode == settings::PlaylistEnd::Stop) return {};
    if (end_mode == settings::PlaylistEnd::StopAfterVideos &&
        std::any_of(playlist.begin(), playlist.end(),
                    [](const playlist::PlaylistEntry& entry) { return url::looks_like_video(entry.locator); }))
        return {};
    if (order == settings::PlaylistOrder::Shuffle) shuffle_now(playlist, true, current, shuffle_state);
    return {true, 0};
}

std::size_t splice_playlist(PlaylistEntries& playlist, std::size_t current, std::size_t cut, PlaylistEntries added) {
    cut = std::min(cut, playlist.size());
    const std::size_t count = added.size();
    playlist.erase(playlist.begin() + static_cast<std::ptrdiff_t>(cut), playlist.end());
    std::move(added.begin(), added.end(), std::back_inserter(playlist));
    return current < cut ? current : current + count;
}

PlaylistEntries entries_for_paths(std::span<const std::string> paths, KnownExpansions& expansions,
                           const KnownEntryData& data) {
    PlaylistEntries entries;
    for (const std::string& path_text : paths) {
        const std::filesystem::path path(path_text);
        if (auto expansion = expansions.find(path); expansion != expansions.end()) {
            std::move(expansion->second.begin(), expansion->second.end(), std::back_inserter(entries));
            expansions.erase(expansion);
            continue;
        }
        const auto known = data.find(path);
        playlist::PlaylistEntry entry = known != data.end() ? known->second : playlist::PlaylistEntry{};
        entry.locator = path_text;
        entry.entry_id = playlist::next_entry_id();
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string name_with_number(std::string_view name, std::optional<std::uint64_t> number) {
    if (!number) return std::string(name);
    return fmt::format("{} ({})", name, *number);
}

TrackChoice track_choice_valid(std::span<const TrackSlot> tracks, const RememberedTrack& remembered,
                               std::span<const std::pair<std::uint32_t, std::size_t>> stream_ids, std::uint8_t mode,
                               std::size_t index) {
    const auto present_at = [&](std::size_t i) { return i < tracks.size() && tracks[i].present; };
    if (mode == 1) return {};
    if (mode >= 2) return present_at(index) ? TrackChoice{true, index} : TrackChoice{};
    std::optional<std::size_t> resolved;
    if (remembered.position != 255) {
        if (stream_ids.empty()) {
            resolved = remembered.position;
        } else if (remembered.stream_id) {
            for (const auto& [id, i] : stream_ids)
                if (id == *remembered.stream_id) resolved = i;
        }
    }
    if (resolved && present_at(*resolved)) return {true, *resolved};
    if (!remembered.fall_back_to_sole) return {};
    std::optional<std::size_t> sole;
    const std::size_t searched = std::min<std::size_t>(tracks.size(), 256);
    for (std::size_t i = 0; i < searched; ++i) {
        if (!tracks[i].present) continue;
        if (sole) return {};
        sole = i;
    }
    return sole ? TrackChoice{true, *sole} : TrackChoice{};
}

std::optional<std::string> current_local_path(bool skip, const PlaylistEntries& entries, std::size_t index,
                                              std::optional<std::uint8_t> kind,
                                              const std::function<bool(std::string_view)>& is_archive_member) {
    if (skip || (kind && *kind > 3) || index >= entries.size()) return std::nullopt;
    const playlist::PlaylistEntry& entry = entries[index];
    if (entry.title_selection) return std::nullopt;
    if (url::is_stream_locator(entry.locator)) return std::nullopt;
    if (is_archive_member && is_archive_member(entry.locator)) return std::nullopt;
    return entry.locator;
}

std::optional<FrameStepTarget> frame_step_target(std::span<const std::int64_t> frame_starts, std::int64_t period,
                                                 std::int64_t position, std::uint64_t steps_back) {
    const std::size_t c = frame_starts.size();
    if (c < 2) return std::nullopt;
    const std::int64_t d = std::max<std::int64_t>(period, 1);
    const std::int64_t at = std::max<std::int64_t>(position, 0);
    const auto periods = static_cast<std::uint64_t>(at / d);
    const std::int64_t rest = at % d;
    // The last frame that starts at or before the remainder.
    const auto after = std::upper_bound(frame_starts.begin(), frame_starts.end(), rest);
    const std::size_t in_period = after == frame_starts.begin() ? 0 : static_cast<std::size_t>(after - frame_starts.begin()) - 1;
    std::uint64_t frame = periods > (UINT64_MAX - in_period) / c ? UINT64_MAX : periods * c + in_period;
    frame = frame > steps_back ? frame - steps_back : 0;
    return FrameStepTarget{.period = frame / c, .frame = static_cast<std::size_t>(frame % c)};
}

std::optional<std::uint16_t> title_for_register(const DiscTitleRegister& disc,
                                                const std::optional<media_title::TitleSelection>& selection) {
    const bool disc_title = selection && (std::holds_alternative<media_title::BlurayTitle>(*selection) ||
                                          std::holds_alternative<media_title::TsProgram>(*selection));
    if (!disc_title || !disc.is_open || disc.selector > 7) return std::nullopt;
    for (const auto& [selector, number] : disc.titles)
        if (selector == disc.selector) return number;
    return std::nullopt;
}

bool refresh_lens_calibration(LensCalibration& calibration, const LensCalibration& candidate) {
    if (candidate.kind != calibration.kind || candidate.identity != calibration.identity) return false;
    for (std::size_t i = 0; i < calibration.numbers.size(); ++i)
        if (!(std::fabs(candidate.numbers[i] - calibration.numbers[i]) <= 0.001f)) return false;
    calibration.parameters = candidate.parameters;
    return true;
}

std::string context_error_text(std::string_view context, std::string_view error) {
    return fmt::format("{}: {}", context, error);
}

void hand_subtitle_files(const AddSubtitleFile* add_file, std::span<const std::string> paths,
                         ui::toasts::ToastQueue& toasts) {
    if (!add_file) {
        NUVRA_LOG_INFO(kLogTarget, "subtitles: {} file(s) handed in with no video open - ignored", paths.size());
        ui::toasts::push_toast(toasts, i18n::tr("toast.subtitleTrack.noVideo").str(), 0, "subtitle-track");
        return;
    }
    for (const std::string& path : paths) {
        NUVRA_LOG_INFO(kLogTarget, "subtitles: adding '{}'", path);
        (*add_file)(path);
    }
}

}  // namespace nuvra::app::render_loop::control
