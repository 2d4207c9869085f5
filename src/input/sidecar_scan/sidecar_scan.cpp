#include "input/sidecar_scan/sidecar_scan.h"

#include <array>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "input/language/language.h"
#include "logging/logging.h"

namespace nuvra::input::sidecar_scan {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "nuvra::input::sidecar_scan";

constexpr std::array<std::string_view, 53> kAudioExtensions = {
    "mp3", "flac", "opus", "m4a",  "aac",  "ogg", "oga", "wav",  "wma",  "ac3", "eac3", "ec3", "dts", "dtshd",
    "thd", "mka",  "aif",  "aifc", "aiff", "caf", "m4b", "alac", "ape",  "tak", "tta",  "wv",  "dsf", "dff",
    "amr", "awb",  "au",   "snd",  "mpc",  "spx", "voc", "w64",  "mp2",  "mp1", "aa",   "aax", "mpa", "m2a",
    "weba", "ra",  "oma",  "aa3",  "omg",  "shn", "mlp", "xwma", "qcp",  "gsm", "qoa"};
constexpr std::array<std::string_view, 13> kSubtitleExtensions = {"srt", "ass", "ssa", "vtt", "sub", "idx", "sup",
                                                                  "smi", "xml", "mks", "lrc", "ttml", "dfxp"};

bool is_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }

// Walks the folder's files whose extension is in `extensions` and whose stem is the video's stem
// followed by nothing or a separator; calls `take(entry path, extension, pieces)`.
template <class Take>
void scan(const fs::path& folder, std::string_view video_stem, std::span<const std::string_view> extensions,
          Take take) {
    auto entries = archive::read_dir_entries(folder);
    if (!entries) {
        if (entries.error().kind != ErrorKind::NotFound) {
            NUVRA_LOG_WARN(kLog, "sidecar scan: read_dir {} ({})", folder.string(), entries.error().text());
        }
        return;
    }
    const std::string wanted = ascii::to_lower(video_stem);
    for (const archive::DirEntry& entry : *entries) {
        if (entry.kind != archive::EntryKind::File) continue;
        const std::string name = entry.path.filename().string();
        const std::size_t dot = name.rfind('.');
        if (!utf8::is_valid(name) || dot == std::string::npos || dot == 0) continue;
        const std::string extension = ascii::to_lower(std::string_view(name).substr(dot + 1));
        if (std::ranges::find(extensions, extension) == extensions.end()) continue;
        const std::string stem = ascii::to_lower(std::string_view(name).substr(0, dot));
        if (!stem.starts_with(wanted)) continue;
        const std::string_view rest = std::string_view(stem).substr(wanted.size());
        if (!rest.empty() && !is_separator(rest.front())) continue;
        // The pieces are read from the name as written (their case does not matter to the rules).
        const std::string_view original_rest = std::string_view(name).substr(wanted.size(), rest.size());
        const auto pieces = parse_name_tags(original_rest);
        take(entry.path, extension, pieces);
    }
}

}  // namespace

std::span<const std::string_view> audio_sidecar_extensions() { return kAudioExtensions; }
std::span<const std::string_view> subtitle_sidecar_extensions() { return kSubtitleExtensions; }

std::vector<std::string_view> parse_name_tags(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

std::optional<std::optional<std::string>> audio_name_tags(std::span<const std::string_view> pieces) {
    std::optional<std::string> language;
    for (const std::string_view piece : pieces) {
        const auto found = lookup_language(piece);
        if (!found) return std::nullopt;
        if (!language) language = std::string(found->code);
    }
    return language;
}

std::optional<SubtitleTags> subtitle_name_tags(std::span<const std::string_view> pieces) {
    bool names_other_language = false;
    for (const std::string_view piece : pieces) {
        if (!ascii::iequals(piece, "hi") && lookup_language(piece)) names_other_language = true;
    }
    SubtitleTags tags;
    for (const std::string_view piece : pieces) {
        const std::string word = ascii::to_lower(piece);
        if (word == "cc" || word == "sdh") {
            tags.is_hearing_impaired = true;
        } else if (word == "hi") {
            if (!names_other_language && !tags.language) tags.language = "hi";
            else tags.is_hearing_impaired = true;
        } else if (word == "forced" || word == "foreign") {
            tags.is_forced = true;
        } else if (word == "default") {
            tags.is_default = true;
        } else if (const auto found = lookup_language(word)) {
            if (!tags.language) tags.language = std::string(found->code);
        } else {
            return std::nullopt;
        }
    }
    return tags;
}

void scan_audio_sidecars(const fs::path& folder, std::string_view video_stem, std::vector<AudioSidecar>& out) {
    scan(folder, video_stem, kAudioExtensions,
         [&](const fs::path& path, const std::string& extension, std::span<const std::string_view> pieces) {
             if (auto language = audio_name_tags(pieces)) out.push_back(AudioSidecar{path, extension, std::move(*language)});
         });
}

void scan_subtitle_sidecars(const fs::path& folder, std::string_view video_stem, std::vector<SubtitleSidecar>& out) {
    scan(folder, video_stem, kSubtitleExtensions,
         [&](const fs::path& path, const std::string& extension, std::span<const std::string_view> pieces) {
             if (auto tags = subtitle_name_tags(pieces)) out.push_back(SubtitleSidecar{path, extension, std::move(*tags)});
         });
}

}  // namespace nuvra::input::sidecar_scan
