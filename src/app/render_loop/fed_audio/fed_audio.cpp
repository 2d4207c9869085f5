#include "app/render_loop/fed_audio/fed_audio.h"

#include <algorithm>

#include "audio/passthrough/passthrough.h"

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
    const auto carrier = audio::passthrough::describe_carrier(*track->bitstream_format, track->sample_rate, track->channels);
    if (!carrier) return TrackNotFound{};
    return BitstreamOutput{.format = carrier->format,
                           .output_rate_hz = carrier->carrier_rate_hz,
                           .track_rate_hz = carrier->content_rate_hz,
                           .track_channels = carrier->content_channels,
                           .output_channels = carrier->carrier_channels};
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
