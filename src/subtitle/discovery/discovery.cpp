#include "subtitle/discovery/discovery.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/url/url.h"
#include "ffmpeg_util/media_input.h"
#include "logging/logging.h"

namespace nuvra::subtitle::discovery {
namespace {

constexpr const char* kLog = "nuvra::subtitle::discovery";
namespace fs = std::filesystem;

std::string tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

std::optional<std::uint8_t> stream_plane(const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = ascii::to_lower(entry->key);
        if (key == "3d-plane" || key.starts_with("3d-plane-")) return plane_of_tag(entry->value ? entry->value : "");
    }
    return std::nullopt;
}

std::string lower_stem(const fs::path& path) { return ascii::to_lower(path.stem().string()); }

}  // namespace

std::string describe_key(const SubtitleTrackKey& key) {
    switch (key.kind) {
        case SubtitleTrackKey::Kind::Embedded: return fmt::format("Embedded {{ stream_index: {} }}", key.stream_index);
        case SubtitleTrackKey::Kind::External:
            return fmt::format("External {{ source_id: {}, stream_index: {} }}", key.source_id, key.stream_index);
        case SubtitleTrackKey::Kind::None: break;
    }
    return "None";
}

std::optional<SubtitleFileKind> subtitle_file_kind(std::string_view extension) {
    using K = SubtitleFileKind;
    static constexpr std::pair<std::string_view, K> kKinds[] = {
        {"srt", K::Text}, {"ass", K::Text}, {"ssa", K::Text}, {"vtt", K::Text}, {"smi", K::Text}, {"ttml", K::Xml},
        {"dfxp", K::Xml}, {"xml", K::Xml},  {"idx", K::Idx},  {"sub", K::Sub},  {"sup", K::Sup},  {"mks", K::Mks},
        {"lrc", K::Lrc}};
    for (const auto& [name, kind] : kKinds)
        if (name == extension) return kind;
    return std::nullopt;
}

std::optional<std::uint8_t> plane_of_tag(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.size() > 3 || !ascii::is_digits(value)) return std::nullopt;
    unsigned number = 0;
    for (char c : value) number = number * 10 + static_cast<unsigned>(c - '0');
    if (number <= 31 || number == 255) return static_cast<std::uint8_t>(number);
    return std::nullopt;
}

std::vector<input::sidecar_scan::SubtitleSidecar> discover_side_files(const fs::path& media) {
    std::vector<input::sidecar_scan::SubtitleSidecar> found;
    if (url::is_stream_locator(media.string())) return found;
    const fs::path folder = media.parent_path();
    const std::string stem = media.stem().string();
    if (folder.empty() || stem.empty() || media.filename() == "..") return found;
    for (const fs::path& place : {folder, folder / "Subs", folder / "Subtitles", folder / "Sub", folder / stem})
        input::sidecar_scan::scan_subtitle_sidecars(place, stem, found);
    std::erase_if(found, [](const auto& side) { return !subtitle_file_kind(side.extension); });
    std::vector<std::pair<fs::path, std::string>> indexes;
    for (const auto& side : found)
        if (side.extension == "idx") indexes.emplace_back(side.path.parent_path(), lower_stem(side.path));
    std::erase_if(found, [&](const auto& side) {
        return side.extension == "sub" &&
               std::ranges::any_of(indexes, [&](const auto& idx) {
                   return idx.first == side.path.parent_path() && idx.second == lower_stem(side.path);
               });
    });
    return found;
}

std::vector<SubtitleTrackInfo> list_embedded_subtitle_tracks(const void* format_context) {
    const auto* fc = static_cast<const AVFormatContext*>(format_context);
    std::vector<SubtitleTrackInfo> rows;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* stream = fc->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        const std::string codec = ascii::to_lower(avcodec_get_name(stream->codecpar->codec_id));
        if (!avcodec_find_decoder(stream->codecpar->codec_id)) {
            NUVRA_LOG_INFO(kLog, "subtitle: skipping stream {} ({}) - no decoder in the bundled FFmpeg build", i, codec);
            continue;
        }
        const std::string handler = tag(stream->metadata, "handler_name");
        if (handler == "Ambarella EXT") {
            NUVRA_LOG_INFO(kLog, "subtitle: skipping stream {} - '{}' carries camera telemetry, not captions", i, handler);
            continue;
        }
        SubtitleTrackInfo row;
        row.codec = codec;
        row.language = tag(stream->metadata, "language");
        row.title = tag(stream->metadata, "title");
        row.key = {.kind = SubtitleTrackKey::Kind::Embedded, .stream_index = i};
        if (stream->id >= 1 && stream->id <= 65535) row.container_id = static_cast<std::uint16_t>(stream->id);
        row.plane = stream_plane(stream->metadata);
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
        row.picture = descriptor && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB);
        row.forced = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
        row.is_default = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
        row.hearing_impaired = (stream->disposition & AV_DISPOSITION_HEARING_IMPAIRED) != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<SubtitleTrackInfo> list_subtitle_tracks(const fs::path& media, std::vector<fs::path>* side_files) {
    ffmpeg_util::init_ffmpeg();
    std::vector<SubtitleTrackInfo> rows;
    if (auto input = ffmpeg_util::open_input(media.string())) rows = list_embedded_subtitle_tracks(input->format_context());
    else NUVRA_LOG_WARN(kLog, "subtitle: listing the tracks of the media failed: {}", input.error().message);
    std::uint32_t source_id = 0;
    for (const auto& side : discover_side_files(media)) {
        auto input = ffmpeg_util::open_input(side.path.string());
        if (!input) {
            NUVRA_LOG_WARN(kLog, "subtitle: side file {} not read: open external subtitle: {}", side.path.string(),
                           input.error().message);
            continue;
        }
        std::vector<SubtitleTrackInfo> file_rows = list_embedded_subtitle_tracks(input->format_context());
        if (file_rows.empty()) continue;
        for (SubtitleTrackInfo& row : file_rows) {
            row.key = {.kind = SubtitleTrackKey::Kind::External, .source_id = source_id, .stream_index = row.key.stream_index};
            row.path = side.path;
            if (row.language.empty() && side.tags.language) row.language = *side.tags.language;
            row.forced = row.forced || side.tags.is_forced;
            row.is_default = side.tags.is_default;
            row.hearing_impaired = row.hearing_impaired || side.tags.is_hearing_impaired;
            rows.push_back(std::move(row));
        }
        if (side_files) side_files->push_back(side.path);
        ++source_id;
    }
    return rows;
}

}  // namespace nuvra::subtitle::discovery
