#include <algorithm>
#include <charconv>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio/decoder/decoder.h"
#include "core/ascii.h"
#include "logging/logging.h"

namespace nuvra::audio::decoder {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::decoder";

std::string tag(const AVStream& stream, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, 0);
    return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

std::string layout_label_for(int channels) {
    switch (channels) {
        case 1: return "Mono";
        case 2: return "Stereo";
        case 3: return "2.1";
        case 6: return "5.1";
        case 8: return "7.1";
        default: return std::to_string(channels) + " ch";
    }
}

// An unsigned decimal with at most one leading '+'; 0 for anything else or above 32 bits.
std::uint32_t variant_bitrate(const std::string& text) {
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    if (digits.empty()) return 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > UINT32_MAX) return 0;
    return static_cast<std::uint32_t>(value);
}

std::optional<BitstreamFormat> described_format(const AVCodecParameters& parameters) {
    switch (parameters.codec_id) {
        case AV_CODEC_ID_AC3: return BitstreamFormat::Ac3;
        case AV_CODEC_ID_EAC3: return BitstreamFormat::Eac3;
        case AV_CODEC_ID_TRUEHD: return BitstreamFormat::TrueHd;
        case AV_CODEC_ID_DTS:
            if (parameters.profile == 50) return BitstreamFormat::DtsHdHra;
            if (parameters.profile >= 60 && parameters.profile <= 62) return BitstreamFormat::DtsHdMa;
            return BitstreamFormat::DtsCore;
        default: return std::nullopt;
    }
}

void number_duplicate_labels(std::vector<AudioTrackInfo>& tracks) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& track : tracks) ++counts[track_menu_label(track)];
    std::map<std::string, std::uint64_t> next;
    for (auto& track : tracks) {
        const std::string label = track_menu_label(track);
        track.label_ordinal = counts[label] > 1 ? std::optional(++next[label]) : std::nullopt;
    }
}

}  // namespace

std::string track_menu_label(const AudioTrackInfo& track) {
    std::string label = track.language.empty() ? std::string("und") : track.language;
    if (!track.title.empty()) label += " - " + track.title;
    return label + " (" + track.codec + " " + track.layout_label + ")";
}

std::vector<AudioTrackInfo> describe_audio_track(const AVFormatContext& context, std::optional<int> program,
                                                 bool key_by_stream_id) {
    std::optional<std::vector<std::uint64_t>> allowed;
    if (program) {
        for (const auto& info : ffmpeg_util::stream_display_name(context)) {
            if (info.number == *program) allowed = info.stream_indexes;
        }
    }
    std::vector<AudioTrackInfo> tracks;
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        const AVStream& stream = *context.streams[index];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (allowed && std::find(allowed->begin(), allowed->end(), index) == allowed->end()) continue;
        if (parameters.codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const std::string codec = ascii::to_lower(avcodec_get_name(parameters.codec_id));
        if (avcodec_find_decoder(parameters.codec_id) == nullptr) {
            NUVRA_LOG_INFO(kLogTarget, "audio: skipping stream {} ({}, codec_tag={:#010x}) - no decoder in the bundled FFmpeg build",
                           index, codec, parameters.codec_tag);
            continue;
        }
        const int channels = parameters.ch_layout.nb_channels;
        if (channels <= 0) {
            NUVRA_LOG_INFO(kLogTarget, "audio: skipping stream {} ({}) - zero channels (likely a probe phantom)", index, codec);
            continue;
        }
        AudioTrackInfo track;
        track.codec = codec;
        track.layout_label = layout_label_for(channels);
        track.language = tag(stream, "language");
        track.title = tag(stream, "title");
        if (track.title.empty()) track.title = tag(stream, "name");
        if (track.title.empty()) track.title = tag(stream, "comment");
        track.stream_id = stream.id;
        track.key = key_by_stream_id ? std::max(stream.id, 0) : static_cast<std::int64_t>(index);
        track.bitrate = parameters.bit_rate >= 1 ? static_cast<std::uint32_t>(std::min<std::int64_t>(parameters.bit_rate, UINT32_MAX))
                                                 : variant_bitrate(tag(stream, "variant_bitrate"));
        track.sample_rate = std::max(parameters.sample_rate, 0);
        track.channels = channels;
        track.bitstream_format = described_format(parameters);
        tracks.push_back(std::move(track));
    }
    number_duplicate_labels(tracks);
    return tracks;
}

OutputLayout pick_output_layout(int track_channels, int endpoint_channels) {
    if (track_channels <= 2) return OutputLayout::Stereo;
    if (endpoint_channels >= 8) return track_channels >= 7 ? OutputLayout::Surround71 : OutputLayout::Surround51;
    if (endpoint_channels >= 6) return OutputLayout::Surround51;
    if (endpoint_channels >= 4) return OutputLayout::Quad;
    return OutputLayout::Stereo;
}

}  // namespace nuvra::audio::decoder
