// Cue sheets: tracks at given times inside one or more audio files.
#include <limits>

#include "core/ascii.h"
#include "core/utf8.h"
#include "playlist/list_file/internal.h"
#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {
namespace {

constexpr std::string_view kCompanionExtensions[] = {"flac", "ape", "wv",  "tak", "tta",  "m4a", "wav",
                                                     "aiff", "aif", "mp3", "ogg", "opus", "wma"};

std::string_view first_word(std::string_view text, std::string_view& rest) {
    text = utf8::trim_start(text);
    const std::size_t end = text.find_first_of(" \t");
    rest = end == std::string_view::npos ? std::string_view() : utf8::trim_start(text.substr(end));
    return text.substr(0, end);
}

std::optional<std::string> quoted_value(std::string_view rest) {
    std::string_view value = utf8::trim(rest);
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        if (value.ends_with('"')) value.remove_suffix(1);
    }
    return internal::trimmed_text(value);
}

void read_file_line(std::string_view rest, std::string& file, bool& is_media) {
    std::string_view name, type;
    if (rest.starts_with('"')) {
        const std::size_t last = rest.rfind('"');
        if (last == 0) {
            name = rest.substr(1);
        } else {
            name = rest.substr(1, last - 1);
            type = utf8::trim(rest.substr(last + 1));
        }
    } else {
        const std::size_t space = rest.find_last_of(" \t");
        if (space == std::string_view::npos) {
            name = rest;
        } else {
            name = utf8::trim(rest.substr(0, space));
            type = rest.substr(space + 1);
        }
    }
    file = std::string(name);
    is_media = !ascii::iequals(type, "BINARY") && !ascii::iequals(type, "MOTOROLA");
}

ClipTime frames_to_time(std::uint64_t frames) {
    return ClipTime{frames / 75, static_cast<std::uint32_t>((frames % 75) * 1'000'000'000u / 75)};
}

std::vector<std::string> companion_names(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file.find_first_of("/\\", dot) != std::string_view::npos) return {};
    const std::string_view stem = file.substr(0, dot), extension = file.substr(dot + 1);
    std::vector<std::string> names;
    for (const std::string_view other : kCompanionExtensions)
        if (!ascii::iequals(other, extension)) names.push_back(std::string(stem) + "." + std::string(other));
    return names;
}

}  // namespace

CueSheet parse_cue_sheet(std::string_view text) {
    CueSheet sheet;
    std::string file;
    bool is_media = false;
    for (const std::string_view line : internal::lf_lines(text)) {
        if (const auto rest = keyword_rest(line, "FILE")) {
            read_file_line(*rest, file, is_media);
        } else if (const auto track = keyword_rest(line, "TRACK")) {
            std::string_view after;
            if (!internal::parse_unsigned(first_word(*track, after), 255)) continue;
            std::string_view unused;
            const std::string_view type = first_word(after, unused);
            sheet.tracks.push_back(CueTrack{std::nullopt, file, is_media, std::nullopt, std::nullopt,
                                            ascii::iequals(type, "AUDIO")});
        } else if (const auto index = keyword_rest(line, "INDEX")) {
            std::string_view after;
            const auto number = internal::parse_unsigned(first_word(*index, after), 255);
            if (!number || *number != 1 || sheet.tracks.empty()) continue;
            std::string_view unused;
            if (const auto frames = parse_cue_time(first_word(after, unused))) {
                CueTrack& last = sheet.tracks.back();
                last.start = frames;
                last.file = file;
                last.is_file_media = is_media;
            }
        } else if (const auto title = keyword_rest(line, "TITLE")) {
            if (!sheet.tracks.empty()) sheet.tracks.back().title = quoted_value(*title);
        } else if (const auto performer = keyword_rest(line, "PERFORMER")) {
            (sheet.tracks.empty() ? sheet.performer : sheet.tracks.back().performer) = quoted_value(*performer);
        }
    }
    return sheet;
}

std::optional<std::uint64_t> parse_cue_time(std::string_view text) {
    std::uint64_t fields[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = text.find(':');
        if ((i < 2) == (colon == std::string_view::npos)) return std::nullopt;
        const auto value = internal::parse_unsigned(text.substr(0, colon), std::numeric_limits<std::uint64_t>::max());
        if (!value) return std::nullopt;
        fields[i] = *value;
        if (i < 2) text.remove_prefix(colon + 1);
    }
    if (fields[1] > 59 || fields[2] > 74) return std::nullopt;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(fields[0], std::uint64_t{60}, &total) || __builtin_add_overflow(total, fields[1], &total) ||
        __builtin_mul_overflow(total, std::uint64_t{75}, &total) || __builtin_add_overflow(total, fields[2], &total))
        return std::nullopt;
    return total;
}

std::vector<ListFileEntry> read_cue(const CueSheet& sheet, bool single_file) {
    std::vector<ListFileEntry> result;
    const auto& tracks = sheet.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (result.size() > kMaxListEntries) break;
        const CueTrack& track = tracks[i];
        if (!track.start || !track.is_audio || (!single_file && !track.is_file_media)) continue;
        std::optional<std::uint64_t> stop;
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            if (!tracks[j].start) continue;
            if (single_file || tracks[j].file == track.file) stop = tracks[j].start;
            break;
        }
        ListFileEntry entry{.path = track.file, .alternates = companion_names(track.file)};
        if (*track.start != 0 || stop)
            entry.clip = ClipRange{frames_to_time(*track.start), stop ? std::optional(frames_to_time(*stop)) : std::nullopt};
        if (track.title) {
            const auto& performer = track.performer ? track.performer : sheet.performer;
            entry.title = performer ? *performer + " - " + *track.title : *track.title;
        }
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace nuvra::playlist::list_file
