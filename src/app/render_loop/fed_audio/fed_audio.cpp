#include "app/render_loop/fed_audio/fed_audio.h"

#include <algorithm>
#include <limits>

namespace nuvra::app::render_loop::fed_audio {
namespace {

constexpr std::uint64_t kDecodesMode = 255;

}  // namespace

AudioRoad audio_road(SourceOrigin origin, bool external_audio_chosen) {
    if (external_audio_chosen) return AudioRoad::Own;
    switch (origin) {
        case SourceOrigin::Stream:
        case SourceOrigin::Disc: return AudioRoad::Fed;
        case SourceOrigin::LocalVideo:
        case SourceOrigin::SoundFile: return AudioRoad::Own;
    }
    return AudioRoad::Own;
}

std::optional<AudioSourceChoice> choose_audio_source(bool external, std::size_t index,
                                                     std::span<const std::string> external_paths,
                                                     const std::optional<AudioSourceChoice>& current,
                                                     std::uint8_t resume_mode) {
    if (external && index < external_paths.size())
        return AudioSourceChoice{.external = true, .index = index, .resume_mode = resume_mode, .path = external_paths[index]};
    return current;
}

PassthroughFormat passthrough_format_for_track(std::span<const audio::decoder::AudioTrackInfo> tracks,
                                               std::uint64_t track_id, bool passthrough) {
    if (!passthrough) return PassthroughOff{};
    const auto track = std::ranges::find_if(tracks, [&](const auto& t) { return t.key == static_cast<std::int64_t>(track_id); });
    if (track == tracks.end() || track->sample_rate <= 0 || track->channels <= 0 || !track->bitstream_format)
        return TrackNotFound{};
    using audio::BitstreamFormat;
    const auto rate = static_cast<std::uint32_t>(track->sample_rate);
    BitstreamOutput out{.format = *track->bitstream_format,
                        .output_rate_hz = rate,
                        .track_rate_hz = rate,
                        .track_channels = static_cast<std::uint32_t>(track->channels),
                        .output_channels = 2};
    switch (out.format) {
        case BitstreamFormat::Eac3:
            out.output_rate_hz = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{rate} * 4, std::numeric_limits<std::uint32_t>::max()));
            break;
        case BitstreamFormat::DtsHdHra: out.output_rate_hz = 192'000; break;
        case BitstreamFormat::DtsHdMa:
            out.output_rate_hz = 192'000;
            out.output_channels = 8;
            break;
        case BitstreamFormat::TrueHd:
            out.output_rate_hz = rate % 44'100 == 0 ? 176'400 : 192'000;
            out.output_channels = 8;
            break;
        case BitstreamFormat::Ac3:
        case BitstreamFormat::DtsCore: break;
    }
    return out;
}

std::uint64_t player_format_code(const PlayerFormat& format) {
    if (format.bitstream) return (std::uint64_t{static_cast<std::uint8_t>(*format.bitstream)} << 32) | format.format_word;
    return (kDecodesMode << 32) | (std::uint64_t{format.codec_kind.value_or(255)} << 8) | format.state;
}

std::optional<std::uint8_t> codec_kind_of(const audio::decoder::AudioTrackInfo& track) {
    if (!track.bitstream_format) return std::nullopt;
    return static_cast<std::uint8_t>(*track.bitstream_format);
}

bool layout_correction_due(int built_for_channels, audio::OutputLayout built_layout, int measured_channels,
                           int endpoint_channels) {
    if (built_for_channels < 6 || measured_channels < 3) return false;
    return audio::decoder::pick_output_layout(measured_channels, endpoint_channels) != built_layout;
}

std::optional<std::int32_t> DelaySettle::step(Clock::time_point now, std::int32_t wanted_ms) {
    if (seen_ms_ && *seen_ms_ != wanted_ms) deadline_ = now + kSettle;
    seen_ms_ = wanted_ms;
    if (deadline_ && now < *deadline_) return std::nullopt;
    deadline_.reset();
    return wanted_ms;
}

}  // namespace nuvra::app::render_loop::fed_audio
