// AudioPlayer: the audio side as the render loop sees it. A player plays one source (a file or
// stream of its own, or the sound the video demultiplexer feeds through an AudioBridge) through
// its own output, and owns the playback clock: while a player exists the render loop reads media
// time from it. Each player runs one decode-side thread and one output thread; the render thread
// owns the handle (moved, never shared) and performs every operation on it. Dropping the handle
// stops both threads and waits for them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_formats.h"
#include "audio/bridge/audio_bridge.h"
#include "audio/decoder/decoder.h"
#include "core/channel.h"
#include "core/media_time.h"
#include "core/result.h"

namespace nuvra::audio::output {
struct AudioShared;
}
namespace nuvra::audio::analysis::live {
class LiveAnalysisOutput;
}

namespace nuvra::audio::player {

struct BitstreamSpec {
    std::uint32_t content_rate_hz = 0;
    BitstreamFormat format = BitstreamFormat::Ac3;
    bool operator==(const BitstreamSpec&) const = default;
};

enum class FallbackReason : std::uint8_t { Unsupported, ExclusiveDenied, Error };

// The outcome of the passthrough decision, fixed when the player is built.
struct PassthroughStatus {
    enum class Kind : std::uint8_t { Off, NotEligible, Active, Fallback };
    Kind kind = Kind::Off;
    BitstreamSpec spec;  // Active: the stream; Fallback: its format
    FallbackReason reason = FallbackReason::Error;

    std::string text() const;  // "Off", "NotEligible", "Active(Dolby Digital @ 48000 Hz)", ...
    bool operator==(const PassthroughStatus&) const = default;
};

struct AudioOpenOptions {
    std::optional<MediaTime> video_start;  // first timestamp of the video the audio aligns to
    std::optional<std::uint64_t> track;    // stream index; none: default or preferred language
    std::optional<decoder::Segment> segment;
    std::string headers;                   // extra request headers for stream URLs
    std::uint64_t lead_in_frames = 0;      // silence after every anchor (4,800 = 100 ms, or 0)
    std::string preferred_language = "auto";
    MediaTime content_offset{};            // the audio lag
    bool passthrough = false;
};

struct FedPassthrough {
    BitstreamSpec spec;
    PassthroughDescriptor descriptor;
};

struct FedOpenParams {
    std::optional<std::int64_t> duration;  // ticks
    std::vector<decoder::AudioTrackInfo> tracks;
    std::uint64_t stream_index = 0;
    MediaTime start{};                     // media time the player starts at
    std::uint64_t lead_in_frames = 0;
    MediaTime content_offset{};
    // Not wanted (Off), not eligible, or the bitstream to pass through.
    std::variant<std::monostate, PassthroughStatus, FedPassthrough> passthrough;
};

struct AudioStatus {
    std::optional<bridge::BridgeStatus> bridge;
    PassthroughStatus passthrough;
    std::int64_t anchor_pts = 0;
    std::uint64_t frames_played = 0;
    std::uint64_t device_buffering = 0;
    std::uint64_t silence_left = 0;
    std::uint32_t rate = 0;
    std::uint16_t speed_step = 1000;
    bool is_seek_pending = false;
    bool is_anchor_pending = false;
    bool is_track_request_pending = false;
    bool is_busy = false;
    bool is_ended = false;
    bool is_reinitialising = false;  // the output is opening its device again (lost, switched or busy)
    bool is_device_busy = false;     // another program holds the device exclusively; the output waits
    std::uint64_t output_switches = 0;  // moves to another device so far
    bool is_passthrough_lost = false;
    OutputLayout pcm_layout = OutputLayout::Stereo;
};

class AudioPlayer {
public:
    // A player of its own for `path` (any thread; the render loop uses the "audio player" worker).
    // Errors: the decoder's open error or the PCM output's; passthrough failures fall back to PCM.
    static Result<AudioPlayer> open(const std::string& path, const AudioOpenOptions& options);
    // A player of what `bridge` is fed. Error: the PCM output could not be built.
    static Result<AudioPlayer> open_fed(std::shared_ptr<bridge::AudioBridge> bridge, const FedOpenParams& params);

    AudioPlayer(AudioPlayer&&) noexcept;
    AudioPlayer& operator=(AudioPlayer&&) noexcept;
    ~AudioPlayer();

    // ---- Render thread ----
    void request_track_switch(std::uint64_t track, MediaTime position);
    void seek(MediaTime target);       // players without a bridge
    void fed_seek(MediaTime target);   // fed players
    void set_paused(bool paused);
    void set_volume(float volume);     // clamped to 0..1
    void set_muted(bool muted);
    // Speed in per mille; bitstream players keep 1000. Kicks the bridge of a fed player.
    void set_speed(std::uint32_t per_mille);
    // The audio lag and the lead-in rule; the caller re-seeks to the current position so that a
    // change is heard at once.
    void set_content_offset(MediaTime offset);
    void set_lead_in_frames(std::uint64_t frames);
    // The target of a seek that failed, once.
    std::optional<MediaTime> take_failed_seek();
    // No seek, anchor, track switch or busy decode side outstanding.
    bool is_settled() const;

    // ---- Any thread ----
    MediaTime clock_position() const;  // the master clock (media time)
    bool is_anchored() const;
    MediaTime played_position() const;
    AudioStatus status() const;

    const std::vector<decoder::AudioTrackInfo>& tracks() const;
    std::optional<std::int64_t> duration() const;
    const std::optional<std::vector<decoder::NamedPosition>>& named_positions() const;
    const PassthroughStatus& passthrough() const;
    // The IEC 61937 carrier of the current track when its codec can pass through.
    const std::optional<PassthroughDescriptor>& carrier() const;
    // The channel count the fed bridge announces; 0 for other players or before any sound.
    std::uint16_t bridge_channels() const;
    std::uint64_t current_track() const;
    std::uint16_t endpoint_channels() const;
    // The control block, for the render loop's own accounting and for tests.
    const output::AudioShared& shared() const;
    // The live analysis of what this player plays (own-file PCM players whose "audio-analysis"
    // worker started); none for other players.
    std::shared_ptr<const analysis::live::LiveAnalysisOutput> live_analysis() const;

    struct State;

private:
    explicit AudioPlayer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Opens a player on the worker "audio player" and hands the result over; the worker ends after
// sending (a player nobody receives is torn down). Error: the worker could not start.
Result<Receiver<Result<AudioPlayer>>> preopen_player_thread(std::string path, AudioOpenOptions options);

// The nearest speed step (250 ... 4000 per mille) to `per_mille`; halfway goes to the lower.
std::uint32_t snap_speed(std::uint32_t per_mille);

// True when two language tags denote one language (primary subtags, case ignored; a two-letter
// code and its three-letter codes are the same language).
bool language_tags_match(std::string_view track, std::string_view preferred);

// "queue={} ms ({} blocks) seeking={} eof={} gen={} dropped={} ms", or "none".
std::string describe_bridge(const std::optional<bridge::BridgeStatus>& status);

// The render loop's watch over an output's refills: warns once when fills come up short and
// tells when they are healthy again. Render thread, once per frame.
class RefillWatch {
public:
    enum class Change : std::uint8_t { None, Throttled, Healthy };
    // The player's fill counters and its clock.
    Change check(const AudioPlayer& player);
    // `counters`: fills in the high 32 bits, short fills in the low 32; `master` the clock for the
    // message. Counters that went back belong to a new player: they are only taken as the start.
    Change observe(std::uint64_t counters, MediaTime master);

private:
    std::uint32_t fills_ = 0;
    std::uint32_t short_fills_ = 0;
    bool is_throttled_ = false;
};

// What a fresh player would get on the endpoint now in force, and whether the running one must
// be rebuilt for it (after an output device switch). Logs its verdict.
bool endpoint_recheck_needs_rebuild(const AudioPlayer& player, bool passthrough_setting);

}  // namespace nuvra::audio::player
