// The edition that plays, the timeline of an ordered one, and the chapter list in the UI language.
#include <algorithm>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/ascii.h"
#include "i18n/i18n.h"
#include "input/archive/path_forms.h"
#include "input/language/language.h"
#include "logging/logging.h"
#include "media_title/matroska_edition/matroska_edition.h"

namespace nuvra::media_title::matroska_edition {
namespace {

constexpr const char* kLogTarget = "nuvra::media_title::matroska_edition";

std::int64_t saturating_times_ten(std::int64_t us) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(us, std::int64_t{10}, &out))
        return us > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

bool is_matroska_format(std::string_view names) {
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        if (name == "matroska" || name == "webm") return true;
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return false;
}

std::size_t choose_edition(const std::vector<Edition>& editions, const std::optional<TitleSelection>& requested) {
    if (requested) {
        if (const auto* edition = std::get_if<MatroskaEdition>(&*requested); edition && edition->index < editions.size())
            return edition->index;
    }
    auto first = [&](auto&& test) -> std::optional<std::size_t> {
        const auto it = std::ranges::find_if(editions, test);
        if (it == editions.end()) return std::nullopt;
        return static_cast<std::size_t>(it - editions.begin());
    };
    if (auto i = first([](const Edition& e) { return e.is_default && !e.is_hidden; })) return *i;
    if (auto i = first([](const Edition& e) { return !e.is_hidden; })) return *i;
    if (auto i = first([](const Edition& e) { return e.is_default; })) return *i;
    return 0;
}

std::string_view primary_subtag(std::string_view tag) {
    return ascii::trim(tag.substr(0, tag.find('-')));
}

std::string ui_language_code() { return std::string(i18n::language_info(i18n::effective_language()).tag); }

std::optional<std::string> name_for_ui(const std::vector<ChapterDisplay>& names, std::string_view ui_code) {
    for (const ChapterDisplay& name : names)
        if (language_matches_ui(name.language, ui_code)) return name.title;
    if (!names.empty()) return names.front().title;
    return std::nullopt;
}

void collect_chapter_names(const std::vector<MatroskaChapter>& chapters, std::string_view ui_code,
                           std::vector<ffmpeg_util::ChapterEntry>& out) {
    for (const MatroskaChapter& chapter : chapters) {
        if (!chapter.is_enabled) continue;
        if (!chapter.is_hidden) out.push_back({name_for_ui(chapter.displays, ui_code), MediaTime(chapter.start)});
        collect_chapter_names(chapter.nested, ui_code, out);
    }
}

}  // namespace

DemuxerFacts demuxer_facts(const AVFormatContext& context) {
    DemuxerFacts facts;
    if (context.iformat != nullptr && context.iformat->name != nullptr) facts.format_names = context.iformat->name;
    if (context.start_time != AV_NOPTS_VALUE) facts.start_us = context.start_time;
    facts.duration_us = context.duration;
    return facts;
}

bool language_matches_ui(std::string_view tag, std::string_view ui_code) {
    const std::string_view tag_primary = primary_subtag(tag);
    const std::string_view ui_primary = primary_subtag(ui_code);
    if (tag_primary.empty() || ui_primary.empty()) return false;
    const auto entry = input::lookup_language(tag_primary);
    const std::string code = entry ? std::string(entry->code) : ascii::to_lower(tag_primary);
    return code == ui_primary;
}

std::optional<EditionPlayback> play_ordered_edition(const std::filesystem::path& path, const DemuxerFacts& demuxer,
                                                    const std::optional<TitleSelection>& requested) {
    if (!is_matroska_format(demuxer.format_names)) return std::nullopt;
    auto reader = input::archive::open_media_reader(path);
    if (!reader) {
        NUVRA_LOG_WARN(kLogTarget, "matroska editions: cannot open the file again: {}", reader.error().text());
        return std::nullopt;
    }
    auto chapters = read_matroska_chapters(**reader);
    if (!chapters) {
        NUVRA_LOG_WARN(kLogTarget, "matroska editions: {}; playing the file as it is stored", chapters.error().text());
        return std::nullopt;
    }
    if (!*chapters) return std::nullopt;

    EditionPlayback playback;
    playback.editions = std::move((*chapters)->editions);
    playback.segment_uid = (*chapters)->segment_uid;
    playback.chosen = choose_edition(playback.editions, requested);
    if (demuxer.duration_us > 0) {
        playback.file_duration = saturating_times_ten(demuxer.duration_us);
        const std::int64_t start = demuxer.start_us ? saturating_times_ten(*demuxer.start_us) : 0;
        std::int64_t end = 0;
        if (__builtin_add_overflow(start, *playback.file_duration, &end))
            end = start > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        playback.file_end = end;
    }
    const Edition& edition = playback.editions[playback.chosen];
    if (!edition.is_ordered) return playback;

    ChapterTimeline timeline;
    timeline.segment_duration = playback.file_end;
    timeline.current_segment_id = playback.segment_uid;
    timeline.collects_markers = !edition.is_hidden;
    input::matroska_chapters::build_chapter_timeline(timeline, edition.chapters);
    const std::size_t number = playback.chosen + 1;
    if (timeline.parts.empty()) {
        NUVRA_LOG_WARN(kLogTarget, "matroska editions: edition {} plays nothing of this file; playing the file as it is stored",
                       number);
        return playback;
    }
    NUVRA_LOG_INFO_F(kLogTarget,
                     ({{"parts", timeline.parts.size()},
                       {"duration_ms", timeline.current_end() / 10'000},
                       {"unresolved", timeline.skipped.size()}}),
                     "matroska editions: playing ordered edition {} of {}", number, playback.editions.size());
    playback.timeline = std::move(timeline);
    return playback;
}

std::optional<std::vector<ffmpeg_util::ChapterEntry>> chapter_list_for_ui_language(const EditionPlayback& playback) {
    if (playback.chosen >= playback.editions.size()) return std::nullopt;
    const std::string ui_code = ui_language_code();
    std::vector<ffmpeg_util::ChapterEntry> entries;
    if (playback.timeline) {
        for (const auto& marker : playback.timeline->markers)
            entries.push_back({name_for_ui(marker.displays, ui_code), MediaTime(marker.position)});
    } else if (const Edition& edition = playback.editions[playback.chosen]; !edition.is_hidden) {
        collect_chapter_names(edition.chapters, ui_code, entries);
    }
    return ffmpeg_util::finish_chapter_list(std::move(entries));
}

}  // namespace nuvra::media_title::matroska_edition
