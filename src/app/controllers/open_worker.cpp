#include "app/controllers/open_worker.h"

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fmt/core.h>

#include "app/controllers/motion_photo.h"
#include "app/render_loop/load_file/extensions.h"
#include "core/ascii.h"
#include "core/url/url.h"
#include "ffmpeg_util/media_input.h"
#include "logging/logging.h"
#include "media_title/matroska_edition/matroska_edition.h"

namespace nuvra::app::controllers {
namespace {

constexpr const char* kLogTarget = "nuvra::app::controllers::open_worker";
constexpr std::size_t kMaxChapterTracks = 99;

namespace list_file = playlist::list_file;
using render_loop::load_file::LoadError;


OpenHandOver failed_list(std::uint64_t generation, const std::string& path, std::string message) {
    OpenHandOver hand_over{.generation = generation, .path = path};
    hand_over.result = std::unexpected(LoadError{LoadError::ListFileFailure{std::move(message)}});
    return hand_over;
}

// ---- List files ----

std::optional<OpenHandOver> read_list_file(const std::string& path, std::uint64_t generation) {
    const auto started = std::chrono::steady_clock::now();
    auto read = list_file::load_list_file(path);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    NUVRA_LOG_DEBUG_F(kLogTarget, ({{"ms", std::round(ms * 10) / 10}}), "playlist file read");
    if (!read) {
        NUVRA_LOG_ERROR(kLogTarget, "playlist file {}: {}", path, read.error().text());
        return failed_list(generation, path, read.error().text());
    }
    if (!*read) return std::nullopt;  // no list after all: opened as media
    return playlist_open_result(generation, path, std::move(**read));
}

// ---- Sound files that list their own tracks ----

// A chapter start in 100-ns units: start x num x 10^7 / den in 128 bits, saturated; 0 for a zero
// denominator or a negative result.
std::int64_t chapter_ticks(std::int64_t start, AVRational base) {
    if (base.den == 0) return 0;
    const __int128 ticks = static_cast<__int128>(start) * base.num * 10'000'000 / base.den;
    if (ticks <= 0) return 0;
    return ticks > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(ticks);
}

playlist::ClipTime clip_time_of(std::int64_t ticks) {
    return {.secs = static_cast<std::uint64_t>(ticks / 10'000'000), .nanos = static_cast<std::uint32_t>(ticks % 10'000'000 * 100)};
}

// The file's stem, or the whole path when it has none.
std::string stem_of(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? path : stem;
}

std::vector<list_file::ListFileEntry> flac_chapter_tracks(const AVFormatContext& context, const std::string& path) {
    std::vector<list_file::ListFileEntry> items;
    const std::size_t count = context.nb_chapters;
    for (std::size_t i = 0; i < std::min(count, kMaxChapterTracks); ++i) {
        const AVChapter& chapter = *context.chapters[i];
        playlist::ClipRange clip{.start = clip_time_of(chapter_ticks(chapter.start, chapter.time_base))};
        if (i + 1 < count) {
            const AVChapter& next = *context.chapters[i + 1];
            clip.stop = clip_time_of(chapter_ticks(next.start, next.time_base));
        }
        items.push_back({.title = fmt::format("{} - {:02}", stem_of(path), i + 1), .clip = clip});
    }
    return items;
}

// The tracks a sound file lists inside it: its embedded cue sheet, else (FLAC only) its chapters.
std::vector<list_file::ListFileEntry> own_track_list(const std::string& path) {
    auto input = ffmpeg_util::open_input(path, {.find_stream_info = false});
    if (!input) return {};
    const AVFormatContext& context = *input->format_context();
    if (const AVDictionaryEntry* tag = av_dict_get(context.metadata, "cuesheet", nullptr, 0))
        return list_file::read_cue(list_file::parse_cue_sheet(tag->value), true);
    if (context.iformat && std::strcmp(context.iformat->name, "flac") == 0 && context.nb_chapters >= 2)
        return flac_chapter_tracks(context, path);
    return {};
}

std::optional<OpenHandOver> read_own_track_list(const std::string& path, std::uint64_t generation) {
    std::vector<list_file::ListFileEntry> items = own_track_list(path);
    if (items.size() < 2) return std::nullopt;
    list_file::ListReadResult read;
    for (list_file::ListFileEntry& item : items) {
        playlist::PlaylistEntry entry = playlist::make_entry(path);
        entry.title = std::move(item.title);
        entry.clip = item.clip;
        read.entries.push_back(std::move(entry));
    }
    NUVRA_LOG_INFO(kLogTarget, "audio file {}: {} tracks listed inside it", path, read.entries.size());
    return playlist_open_result(generation, path, std::move(read));
}

// ---- Motion photos ----

bool plays_video(const OpenHandOver& hand_over) {
    return hand_over.result && std::holds_alternative<render_loop::load_file::OpenedVideo>(hand_over.result->source);
}

std::optional<OpenHandOver> open_motion_photo(const std::string& path, std::uint64_t generation,
                                              const render_loop::load_file::OpenContext& context) {
    const auto video = locate_motion_photo_video(path);
    if (!video) return std::nullopt;
    NUVRA_LOG_INFO(kLogTarget, "motion photo '{}': playing its {} video ({} bytes)", path, motion_photo_kind_name(video->kind),
                   video->length);
    OpenHandOver motion = dispatch_opened_media(motion_photo_video_path(path).string(), generation, context);
    motion.path = path;
    if (plays_video(motion)) {
        motion.motion_photo = true;
        return motion;
    }
    NUVRA_LOG_WARN(kLogTarget, "motion photo '{}': its video does not play; showing the photo", path);
    return dispatch_opened_media(path, generation, context);
}

// ---- Matroska editions ----

// The ordered edition that plays the Matroska file skips chapters kept in other files.
bool edition_parts_elsewhere(const std::string& path) {
    const auto extension = ascii::lowercase_extension(path);
    if (!extension || (*extension != "mkv" && *extension != "mk3d" && *extension != "mka")) return false;
    auto input = ffmpeg_util::open_input(path, {.find_stream_info = false});
    if (!input) return false;
    namespace mkv = media_title::matroska_edition;
    const auto playback = mkv::play_ordered_edition(path, mkv::demuxer_facts(*input->format_context()), std::nullopt);
    if (!playback || !playback->timeline) return false;
    return std::ranges::any_of(playback->timeline->skipped, [](const auto& chapter) {
        return chapter.reason == input::matroska_chapters::SkipReason::LinkedSegment;
    });
}

}  // namespace

OpenHandOver playlist_open_result(std::uint64_t generation, const std::string& path, list_file::ListReadResult read) {
    if (read.entries.empty()) {
        NUVRA_LOG_WARN(kLogTarget, "playlist file {} names nothing playable ({} entr(ies) skipped)", path, read.skipped);
        return failed_list(generation, path, list_file::ListFileError{list_file::ListFileError::Kind::NothingPlayable, {}}.text());
    }
    NUVRA_LOG_INFO(kLogTarget, "playlist file {}: {} entr(ies), {} skipped", path, read.entries.size(), read.skipped);
    OpenHandOver hand_over{.generation = generation, .path = path};
    hand_over.list = ListedEntries{.entries = std::move(read.entries), .skipped = read.skipped};
    return hand_over;
}

OpenHandOver run_open_worker(const std::string& locator, std::uint64_t generation, const render_loop::load_file::OpenContext& context,
                             const OpenFacts& facts) {
    const bool stream = url::is_stream_locator(locator);
    if (list_file::is_list_file_path(locator))
        if (auto listed = read_list_file(locator, generation)) return std::move(*listed);
    if (!facts.clip && !stream && render_loop::load_file::is_audio_extension(locator))
        if (auto tracks = read_own_track_list(locator, generation)) return std::move(*tracks);
    if (!facts.skip_motion_photo && !stream)
        if (auto motion = open_motion_photo(locator, generation, context)) return std::move(*motion);
    OpenHandOver opened = dispatch_opened_media(locator, generation, context);
    if (!stream && plays_video(opened)) opened.edition_parts_elsewhere = edition_parts_elsewhere(locator);
    return opened;
}

}  // namespace nuvra::app::controllers
