#include "app/render_loop/entry_end/resume_records.h"

#include "media_title/titles.h"

namespace nuvra::app::render_loop::entry_end {
namespace {

launch::Duration duration_of(playlist::ClipTime time) { return {.secs = time.secs, .nanos = time.nanos}; }
playlist::ClipTime clip_time_of(launch::Duration time) { return {.secs = time.secs, .nanos = time.nanos}; }

// The relaunch record and the settings name title kinds in the same order.
std::optional<launch::MediaTitle> record_title(const std::optional<media_title::TitleSelection>& selection) {
    if (!selection) return std::nullopt;
    const std::optional<media_title::Title> title = media_title::title_of_selection(*selection);
    if (!title) return std::nullopt;
    return launch::MediaTitle{.kind = static_cast<launch::MediaTitleKind>(title->kind), .number = title->number};
}

media_title::TitleSelection selection_of(const launch::MediaTitle& title) {
    return media_title::selection_of_title({.kind = static_cast<settings::TitleKind>(title.kind), .number = title.number});
}

}  // namespace

StartScreenMemory remember_entry(std::uint64_t entry_id, MediaTime position, bool duration_known, bool played_to_end) {
    return {.entry_id = entry_id, .position = duration_known && !played_to_end ? std::optional(position) : std::nullopt};
}

std::optional<MediaTime> resume_position(const std::optional<StartScreenMemory>& memory, std::uint64_t entry_id) {
    if (!memory || memory->entry_id != entry_id) return std::nullopt;
    return memory->position;
}

launch::Resume relaunch_record(const playlist::Playlist& list, MediaTime position, bool duration_known) {
    launch::Resume record;
    for (const playlist::PlaylistEntry& entry : list.entries) {
        launch::ResumeEntry kept{.path = entry.locator, .label = entry.title, .title = record_title(entry.title_selection)};
        if (entry.clip) {
            kept.range = launch::PlayRange{.start = duration_of(entry.clip->start)};
            if (entry.clip->stop) kept.range->end = duration_of(*entry.clip->stop);
        }
        record.entries.push_back(std::move(kept));
    }
    record.index = list.current;
    if (duration_known && list.current < list.entries.size()) record.position_100ns = position.count();
    return record;
}

std::optional<RestoredList> restore_relaunch(const launch::Resume& record) {
    if (record.entries.empty()) return std::nullopt;
    RestoredList restored;
    for (const launch::ResumeEntry& kept : record.entries) {
        playlist::PlaylistEntry entry = playlist::make_entry(kept.path);
        entry.title = kept.label;
        if (kept.title) entry.title_selection = selection_of(*kept.title);
        if (kept.range) {
            entry.clip = playlist::ClipRange{.start = clip_time_of(kept.range->start)};
            if (kept.range->end) entry.clip->stop = clip_time_of(*kept.range->end);
        }
        restored.list.entries.push_back(std::move(entry));
    }
    if (record.index < record.entries.size()) {
        restored.list.current = static_cast<std::size_t>(record.index);
        if (record.position_100ns) restored.position = MediaTime(*record.position_100ns);
    }
    return restored;
}

}  // namespace nuvra::app::render_loop::entry_end
