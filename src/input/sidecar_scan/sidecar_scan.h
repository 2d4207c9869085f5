// Audio and subtitle files beside a video that share its name and carry tags (a language,
// "forced", "sdh"...) in the rest of theirs: "Movie.en.forced.srt", "Movie_de_SDH.ass",
// "Movie.eng.dts". Also the order of the file browser's drive rows (network drives last). A folder
// inside an archive is scanned like any other. Plain functions; any thread. Log target
// nuvra::input::sidecar_scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::input::sidecar_scan {

// The extensions of side files, lower case, in the order they are compared.
std::span<const std::string_view> audio_sidecar_extensions();
std::span<const std::string_view> subtitle_sidecar_extensions();

// The non-empty pieces of `text` between the separators space, hyphen, full stop and underscore.
std::vector<std::string_view> parse_name_tags(std::string_view text);

struct AudioSidecar {
    std::filesystem::path path;
    std::string extension;                // lower case
    std::optional<std::string> language;  // two-letter code
    bool operator==(const AudioSidecar&) const = default;
};

struct SubtitleTags {
    std::optional<std::string> language;  // two-letter code
    bool is_forced = false;
    bool is_default = false;
    bool is_hearing_impaired = false;
    bool operator==(const SubtitleTags&) const = default;
};

struct SubtitleSidecar {
    std::filesystem::path path;
    std::string extension;  // lower case
    SubtitleTags tags;
    bool operator==(const SubtitleSidecar&) const = default;
};

// The language of an audio side file's pieces (every piece must be a language; the first counts),
// nothing for no pieces; the outer nothing refuses the file.
std::optional<std::optional<std::string>> audio_name_tags(std::span<const std::string_view> pieces);
// The tags of a subtitle side file's pieces; nothing refuses the file (a piece no rule accepts).
std::optional<SubtitleTags> subtitle_name_tags(std::span<const std::string_view> pieces);

// Append, in listing order, the matching side files of `folder` for a video whose file stem is
// `video_stem`. A folder that cannot be listed adds nothing (and is logged unless it does not
// exist or is no folder).
void scan_audio_sidecars(const std::filesystem::path& folder, std::string_view video_stem,
                         std::vector<AudioSidecar>& out);
void scan_subtitle_sidecars(const std::filesystem::path& folder, std::string_view video_stem,
                            std::vector<SubtitleSidecar>& out);

// The kind of a row of the file browser's places list.
enum class PlaceKind : std::uint8_t { Home = 0, Fixed = 1, Removable = 2, Optical = 3, Network = 4 };

// Moves network drives after all other rows; each group keeps its order. `Row` has a `kind`.
template <class Row>
void order_place_rows(std::vector<Row>& rows) {
    std::stable_partition(rows.begin(), rows.end(), [](const Row& row) { return row.kind != PlaceKind::Network; });
}

}  // namespace nuvra::input::sidecar_scan
