// The decisions around the render loop's audio player that need no player: which road a source's
// sound takes (fed by the video demultiplexer through the audio bridge, or a player of its own),
// which audio source a rebuild opens, the compressed format a track passes through as, the packed
// format word the video source is told, and whether a fed player must be rebuilt for the channel
// count its bridge measured. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "audio/audio_formats.h"
#include "audio/decoder/decoder.h"

namespace nuvra::app::render_loop::fed_audio {

// Where an opened source came from, as far as its sound is concerned.
enum class SourceOrigin : std::uint8_t {
    LocalVideo,  // a video file on a local disk
    Stream,      // a network stream (a plain URL or a link of the program's own scheme)
    Disc,        // a DVD or Blu-ray title read by the disc reader
    SoundFile,   // a file with sound and no video
};

enum class AudioRoad : std::uint8_t {
    Own,  // the player opens the file (or the chosen external audio file) itself
    Fed,  // the video demultiplexer feeds the player through the audio bridge
};

// Streams and discs are read once, by the video demultiplexer, which feeds their sound: a second
// reader would fetch the stream twice (and cannot read a disc's title at all). Local files and
// sound files have a player of their own; so does an external audio file picked for any source.
AudioRoad audio_road(SourceOrigin origin, bool external_audio_chosen);

// What a rebuild opens: an external audio file (by its path) or a track of the source itself.
struct AudioSourceChoice {
    bool external = false;
    std::size_t index = 0;                // in the list of external audio files
    std::uint8_t resume_mode = 0;         // 1: resume at the position playback stands at
    std::string path;                     // the external file's path
    std::optional<std::uint64_t> track;   // the source's track (stream index)
    std::uint8_t format = 0;              // the bitstream format byte the choice was made with
    bool operator==(const AudioSourceChoice&) const = default;
};

// The external file at `index` when one is asked for and the index is inside `external_paths`;
// else a copy of `current`; else none.
std::optional<AudioSourceChoice> choose_audio_source(bool external, std::size_t index,
                                                     std::span<const std::string> external_paths,
                                                     const std::optional<AudioSourceChoice>& current,
                                                     std::uint8_t resume_mode);

// How a compressed track goes out to a receiver.
struct BitstreamOutput {
    audio::BitstreamFormat format = audio::BitstreamFormat::Ac3;
    std::uint32_t output_rate_hz = 0;
    std::uint32_t track_rate_hz = 0;
    std::uint32_t track_channels = 0;
    std::uint32_t output_channels = 0;
    bool operator==(const BitstreamOutput&) const = default;
};
struct PassthroughOff {
    bool operator==(const PassthroughOff&) const = default;
};
struct TrackNotFound {
    bool operator==(const TrackNotFound&) const = default;
};
using PassthroughFormat = std::variant<PassthroughOff, TrackNotFound, BitstreamOutput>;

// The output format of `track_id` for passthrough: off when passthrough is off; not found when the
// track is missing, has no rate or channels, or is not a codec that passes through.
PassthroughFormat passthrough_format_for_track(std::span<const audio::decoder::AudioTrackInfo> tracks,
                                               std::uint64_t track_id, bool passthrough);

// The format the video source is told the player consumes, packed: bits 32-39 the bitstream mode
// (0-5) or 255 when the player decodes; with a mode the low 32 bits are `format_word`; without
// one bits 8-15 are the current track's codec kind (255 when unknown) and bits 0-7 `state`.
struct PlayerFormat {
    std::optional<audio::BitstreamFormat> bitstream;
    std::uint32_t format_word = 0;
    std::optional<std::uint8_t> codec_kind;
    std::uint8_t state = 0;
};
std::uint64_t player_format_code(const PlayerFormat& format);

// The codec kind of a track for the packing above: the passthrough format's number for the
// codecs that can pass through, none for the rest.
std::optional<std::uint8_t> codec_kind_of(const audio::decoder::AudioTrackInfo& track);

// A fed player built for `built_for_channels` (6 or more) on `built_layout` is rebuilt once its
// bridge measured `measured_channels` (3 or more) and those imply another layout on an endpoint of
// `endpoint_channels`.
bool layout_correction_due(int built_for_channels, audio::OutputLayout built_layout, int measured_channels,
                           int endpoint_channels);

// The user's audio delay takes effect once it has stood still for 200 ms, so that a delay dragged
// through several values re-anchors the sound once.
class DelaySettle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettle{200};

    // `wanted_ms` is the delay asked for now; the delay in effect, or none while a change waits
    // out its 200 ms (each further change starts the wait again).
    std::optional<std::int32_t> step(Clock::time_point now, std::int32_t wanted_ms);

private:
    std::optional<std::int32_t> seen_ms_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace nuvra::app::render_loop::fed_audio
