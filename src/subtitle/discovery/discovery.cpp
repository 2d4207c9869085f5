#include "subtitle/discovery/discovery.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/url/url.h"
#include "ffmpeg_util/media_input.h"
#include "input/archive/path_forms.h"
#include "core/fd.h"
#include "core/text_encoding/text_encoding.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "subtitle/ttml/ttml.h"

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

namespace {

constexpr std::uintmax_t kMaxLyricsBytes = 1u << 20;

std::uint32_t next_source_id(const TrackListing& listing) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(listing.sources.size(), 0xFFFFFFFFu));
}

void add_lyrics(TrackListing& listing, lyrics::EmbeddedLyrics found, std::optional<fs::path> path,
                std::optional<std::string> charset) {
    SubtitleTrackInfo row;
    row.codec = "lrc";
    row.language = found.language.value_or("");
    row.path = path;
    row.key = {.kind = SubtitleTrackKey::Kind::External, .source_id = next_source_id(listing), .stream_index = 0};
    row.lyrics = true;
    listing.rows.push_back(std::move(row));
    listing.sources.push_back({.path = path.value_or(fs::path{}), .charset = std::move(charset),
                               .cue_lists = {std::make_shared<const std::vector<Cue>>(std::move(found.cues))}});
}

Result<void> read_ttml_file(TrackListing& listing, const fs::path& path, const input::sidecar_scan::SubtitleTags& tags) {
    std::optional<ttml::FrameSizeHint> hint;
    if (listing.video_size) hint = ttml::FrameSizeHint{listing.video_size->first, listing.video_size->second};
    auto document = ttml::read_ttml_document(path, hint);
    if (!document) return std::unexpected(document.error());
    ExternalSource source{.path = path};
    const std::uint32_t id = next_source_id(listing);
    for (ttml::TtmlLanguageTrack& track : *document) {
        SubtitleTrackInfo row;
        row.codec = "ttml";
        row.language = !track.language.empty() ? track.language : tags.language.value_or("");
        row.path = path;
        row.key = {.kind = SubtitleTrackKey::Kind::External, .source_id = id, .stream_index = source.cue_lists.size()};
        row.forced = tags.is_forced;
        row.is_default = tags.is_default;
        row.hearing_impaired = tags.is_hearing_impaired;
        listing.rows.push_back(std::move(row));
        source.cue_lists.push_back(std::make_shared<const std::vector<Cue>>(std::move(track.cues)));
    }
    listing.sources.push_back(std::move(source));
    return {};
}

Result<void> read_lrc_file(TrackListing& listing, const fs::path& path, const input::sidecar_scan::SubtitleTags& tags,
                           std::optional<std::string> charset) {
    const auto size = input::archive::virtual_file_len(path);  // also inside archives and disc images
    if (!size) return fail(size.error().kind, fmt::format("lyrics file could not be read: {}", size.error().text()));
    if (*size > kMaxLyricsBytes)
        return fail(ErrorKind::InvalidData, fmt::format("lyrics file of {} bytes is larger than a song's lines fill", *size));
    auto bytes = input::archive::read_file_bytes(path);
    if (!bytes) return fail(bytes.error().kind, fmt::format("lyrics file could not be read: {}", bytes.error().text()));
    std::string text;
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (raw.starts_with("\xEF\xBB\xBF")) text = raw.substr(3);
    else if (raw.starts_with("\xFF\xFE")) text = text_encoding::decode_utf16_bytes(raw.substr(2), false);
    else if (raw.starts_with("\xFE\xFF")) text = text_encoding::decode_utf16_bytes(raw.substr(2), true);
    else if (charset) text = text_encoding::convert_to_utf8(raw, *charset);
    else text = utf8::sanitize(raw);
    auto cues = lyrics::parse_lrc(text);
    if (!cues) return fail(ErrorKind::InvalidData, "lyrics file carries no line with a time");
    add_lyrics(listing, {.language = tags.language, .cues = std::move(*cues)}, path, std::move(charset));
    return {};
}

}  // namespace

std::optional<std::string> guess_subtitle_charset(const fs::path& path) {
    auto file = open_fd(path, O_RDONLY | O_CLOEXEC);
    if (!file) {
        NUVRA_LOG_WARN(kLog, "subtitle charset: open {} ({})", path.string(), file.error().text());
        return std::nullopt;
    }
    std::string head(8192, '\0');
    const ssize_t n = ::read(file->get(), head.data(), head.size());
    if (n < 0) {
        NUVRA_LOG_WARN(kLog, "subtitle charset: read {} ({})", path.string(), std::strerror(errno));
        return std::nullopt;
    }
    head.resize(static_cast<std::size_t>(n));
    if (head.empty() || head.starts_with("\xEF\xBB\xBF") || head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
        return std::nullopt;
    if (utf8::is_valid(head)) return std::nullopt;
    const std::string guess = ascii::to_lower(text_encoding::detect_charset(head));
    if (guess.empty() || guess == "utf-8" || guess == "ascii") return std::nullopt;
    return guess;
}

std::optional<lyrics::EmbeddedLyrics> embedded_lyrics(const void* format_context) {
    const auto* fc = static_cast<const AVFormatContext*>(format_context);
    std::vector<lyrics::MetadataTags> dictionaries;
    const auto tags_of = [](const AVDictionary* metadata) {
        lyrics::MetadataTags tags;
        const AVDictionaryEntry* cursor = nullptr;
        while (auto entry = ffmpeg_util::next_metadata_entry(metadata, cursor)) tags.emplace_back(entry->key, entry->value);
        return tags;
    };
    dictionaries.push_back(tags_of(fc->metadata));
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) dictionaries.push_back(tags_of(fc->streams[i]->metadata));
    return lyrics::find_embedded_lyrics(dictionaries);
}

FontList collect_font_attachments(const void* format_context) {
    const auto* fc = static_cast<const AVFormatContext*>(format_context);
    FontList fonts;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* s = fc->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !s->codecpar->extradata || s->codecpar->extradata_size <= 0)
            continue;
        fonts.emplace_back(tag(s->metadata, "filename"),
                           std::make_shared<const std::vector<std::uint8_t>>(
                               s->codecpar->extradata, s->codecpar->extradata + s->codecpar->extradata_size));
    }
    return fonts;
}

Result<void> read_text_subtitle_file(TrackListing& listing, const fs::path& path,
                                     const input::sidecar_scan::SubtitleTags& tags, std::optional<std::string> charset) {
    const std::optional<std::string> extension = ascii::lowercase_extension(path.filename().string());
    if (extension == "xml" || extension == "dfxp" || extension == "ttml") return read_ttml_file(listing, path, tags);
    if (extension == "lrc") return read_lrc_file(listing, path, tags, std::move(charset));
    auto input = ffmpeg_util::open_input(path.string());
    if (!input) return fail(input.error().to_error().kind, "open external subtitle: " + input.error().message);
    std::vector<SubtitleTrackInfo> rows = list_embedded_subtitle_tracks(input->format_context());
    if (rows.empty()) return fail(ErrorKind::NotFound, "no subtitle stream");
    const std::uint32_t id = next_source_id(listing);
    for (SubtitleTrackInfo& row : rows) {
        row.key = {.kind = SubtitleTrackKey::Kind::External, .source_id = id, .stream_index = row.key.stream_index};
        row.path = path;
        if (row.language.empty() && tags.language) row.language = *tags.language;
        row.forced = row.forced || tags.is_forced;
        row.is_default = tags.is_default;
        row.hearing_impaired = row.hearing_impaired || tags.is_hearing_impaired;
        listing.rows.push_back(std::move(row));
    }
    for (auto& font : collect_font_attachments(input->format_context())) listing.fonts.push_back(std::move(font));
    listing.sources.push_back({.path = path, .charset = std::move(charset)});
    return {};
}

TrackListing list_subtitle_tracks(const fs::path& media, bool side_files) {
    ffmpeg_util::init_ffmpeg();
    TrackListing listing;
    if (auto input = ffmpeg_util::open_input(media.string())) {
        const AVFormatContext* fc = input->format_context();
        listing.rows = list_embedded_subtitle_tracks(fc);
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            const AVStream* s = fc->streams[i];
            if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
            if (s->codecpar->width > 0 && s->codecpar->height > 0)
                listing.video_size = std::pair{static_cast<std::uint32_t>(s->codecpar->width),
                                               static_cast<std::uint32_t>(s->codecpar->height)};
            break;
        }
        listing.fonts = collect_font_attachments(fc);
        if (auto found = embedded_lyrics(fc)) add_lyrics(listing, std::move(*found), std::nullopt, std::nullopt);
    } else {
        NUVRA_LOG_WARN(kLog, "subtitle open: {}", input.error().message);
    }
    if (!side_files) return listing;
    for (const auto& side : discover_side_files(media)) {
        const auto kind = subtitle_file_kind(side.extension);
        const bool guess = kind == SubtitleFileKind::Text || kind == SubtitleFileKind::Sub || kind == SubtitleFileKind::Lrc;
        if (auto added = read_text_subtitle_file(listing, side.path, side.tags, guess ? guess_subtitle_charset(side.path) : std::nullopt);
            !added)
            NUVRA_LOG_WARN(kLog, "subtitle external source {}: {}", side.path.string(), added.error().text());
    }
    return listing;
}

}  // namespace nuvra::subtitle::discovery
