// Facts read from an opened input: metadata, programs, chapters, the external-audio probe.
#include <algorithm>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "ffmpeg_util/media_input.h"

namespace nuvra::ffmpeg_util {
namespace {

std::optional<std::string> dictionary_value(const AVDictionary* dictionary, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr) return std::nullopt;
    return std::string(entry->value);
}

std::string trim(std::string_view text) {
    const auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::optional<MetadataEntry> next_metadata_entry(const AVDictionary* dictionary,
                                                 const AVDictionaryEntry*& cursor) {
    cursor = av_dict_get(dictionary, "", cursor, AV_DICT_IGNORE_SUFFIX);
    if (cursor == nullptr) return std::nullopt;
    return MetadataEntry{cursor->key ? cursor->key : "", cursor->value ? cursor->value : ""};
}

std::vector<ProgramInfo> stream_display_name(const AVFormatContext& context) {
    std::vector<ProgramInfo> programs;
    for (unsigned i = 0; i < context.nb_programs; ++i) {
        const AVProgram* program = context.programs[i];
        ProgramInfo info;
        info.number = program->program_num;
        for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
            info.stream_indexes.push_back(program->stream_index[s]);
        }
        info.display_name = dictionary_value(program->metadata, "service_name");
        programs.push_back(std::move(info));
    }
    return programs;
}

std::optional<std::vector<ChapterEntry>> finish_chapter_list(std::vector<ChapterEntry> entries) {
    std::vector<ChapterEntry> kept;
    for (auto& entry : entries) {
        if (entry.start < MediaTime::zero()) continue;
        if (entry.name) {
            std::string name = trim(*entry.name);
            entry.name = name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
        }
        kept.push_back(std::move(entry));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ChapterEntry& a, const ChapterEntry& b) { return a.start < b.start; });
    auto last = std::unique(kept.begin(), kept.end(), [](const ChapterEntry& a, const ChapterEntry& b) {
        return a.start == b.start;
    });
    kept.erase(last, kept.end());
    if (kept.size() < 2) return std::nullopt;
    return kept;
}

std::optional<std::vector<ChapterEntry>> input_chapters(const AVFormatContext& context) {
    std::vector<ChapterEntry> entries;
    for (unsigned i = 0; i < context.nb_chapters; ++i) {
        const AVChapter* chapter = context.chapters[i];
        entries.push_back(ChapterEntry{
            .name = dictionary_value(chapter->metadata, "title"),
            .start = to_media_time(chapter->start, chapter->time_base.num, chapter->time_base.den),
        });
    }
    return finish_chapter_list(std::move(entries));
}

bool ffmpeg_recognises(const std::string& path, std::span<const std::uint8_t> head) {
    init_ffmpeg();
    constexpr std::size_t kFirstProbe = 2048;
    std::size_t length = std::min(kFirstProbe, head.size());
    int score = 0;
    for (;;) {
        // FFmpeg reads AVPROBE_PADDING_SIZE zero bytes past the data.
        std::vector<std::uint8_t> padded(length + AVPROBE_PADDING_SIZE, 0);
        std::copy_n(head.begin(), length, padded.begin());
        AVProbeData probe{.filename = "", .buf = padded.data(), .buf_size = static_cast<int>(length), .mime_type = nullptr};
        score = 0;
        (void)av_probe_input_format3(&probe, 1, &score);
        if (score > 25 || length >= head.size()) break;
        length = std::min(length * 2, head.size());
    }
    if (score <= 49) return false;
    auto input = open_input(path, InputOptions{.mode = OpenMode::Plain, .find_stream_info = false});
    return input && input->probe_score() > 49;
}

Result<AudioTrackDescription> probe_external_audio(const std::string& path) {
    auto input = open_input(path, InputOptions{.mode = OpenMode::Plain});
    if (!input) return std::unexpected(input.error().to_error());
    AVFormatContext* context = input->format_context();
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        return fail(ErrorKind::InvalidData,
                    "no audio track in " + std::filesystem::path(path).filename().string());
    }
    const AVStream* stream = context->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    AudioTrackDescription description;
    description.stream_index = index;
    description.codec_name = avcodec_get_name(parameters->codec_id);
    description.sample_rate_hz = parameters->sample_rate;
    description.channel_count = parameters->ch_layout.nb_channels;
    description.duration = stream->duration != AV_NOPTS_VALUE
        ? to_media_time(stream->duration, stream->time_base.num, stream->time_base.den)
        : to_media_time(context->duration, 1, AV_TIME_BASE);
    description.language = dictionary_value(stream->metadata, "language");
    description.title = dictionary_value(stream->metadata, "title");
    return description;
}

}  // namespace nuvra::ffmpeg_util
