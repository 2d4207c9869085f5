// The audio decoder: turns one audio stream of a file or network stream into blocks of
// interleaved 32-bit float at 48,000 Hz in the output layout's channel order, with presentation
// times in 100 ns ticks. It lists the source's audio tracks, picks a default track and a layout
// the endpoint takes, plays a segment of a file, seeks (reopening files whose demuxer cannot
// seek), switches tracks and rides over corrupt packets and mid-stream codec changes.
// A decoder is moved as a whole into the one thread that uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_formats.h"
#include "core/result.h"
#include "ffmpeg_util/media_input.h"

extern "C" {
struct AVFormatContext;
struct AVPacket;
}

namespace nuvra::audio::decoder {

struct AudioTrackInfo {
    std::optional<std::uint64_t> label_ordinal;  // 1, 2, ... among tracks whose menu label repeats
    std::string codec;                           // FFmpeg's codec name, lower case ("ac3")
    std::string layout_label;                    // "Mono", "Stereo", "2.1", "5.1", "7.1" or "N ch"
    std::string language;                        // the "language" tag; empty when none
    std::string title;                           // the "title", else "name", else "comment" tag
    std::int64_t key = 0;                        // the stream index (or its id when keyed by id)
    std::int32_t stream_id = 0;
    std::uint32_t bitrate = 0;
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
    std::optional<BitstreamFormat> bitstream_format;
    bool operator==(const AudioTrackInfo&) const = default;
};

// The label a track is offered under in menus: language, title, codec and layout.
std::string track_menu_label(const AudioTrackInfo& track);

// The audio streams of an input that have a decoder and channels, in container order (only the
// streams of `program` when the input has such a program).
std::vector<AudioTrackInfo> describe_audio_track(const AVFormatContext& context, std::optional<int> program = {},
                                                 bool key_by_stream_id = false);

// The sound of a file picked to play beside a picture: none for network streams and for files
// without a decodable first block; otherwise the file described as an audio source.
std::optional<ffmpeg_util::AudioTrackDescription> open_external_audio(const std::string& locator);

// Stereo for 2 channels or fewer; otherwise what the endpoint's channel count can carry.
OutputLayout pick_output_layout(int track_channels, int endpoint_channels);

struct AudioBlock {
    std::vector<float> samples;  // interleaved, frames x channels
    std::int64_t pts = 0;        // media time of the first frame, ticks
    std::uint16_t channels = 2;

    std::int64_t duration() const {
        const std::size_t c = channels == 0 ? 1 : channels;
        return static_cast<std::int64_t>(samples.size() / c) * kTicksPerSecond / kOutputRateHz;
    }
};

struct Segment {
    std::int64_t start = 0;
    std::optional<std::int64_t> end;
};

struct NamedPosition {
    std::optional<std::string> title;
    std::int64_t start = 0;
};

class AudioDecoder {
public:
    // Opens `locator` (a path, or a URL of a stream scheme with `headers` sent), picks the default
    // track and decodes its first block. Errors: "open input: ...", "no audio stream in
    // container", "audio decoder: ...".
    static Result<AudioDecoder> open(const std::string& locator, const std::string& headers,
                                     std::optional<std::int64_t> video_start, std::uint16_t endpoint_channels);
    AudioDecoder(AudioDecoder&&) noexcept;
    AudioDecoder& operator=(AudioDecoder&&) noexcept;
    ~AudioDecoder();

    // True when the first block was decoded at open (the source has playable sound).
    bool has_first_block() const;
    // The next block; none at the end of the stream (again until a seek).
    Result<std::optional<AudioBlock>> decode();
    // Seeks to `target` (media time, ticks); the first block after it ends at or after it.
    Result<void> seek(std::int64_t target);
    // Rewinds to the start of the stream.
    Result<void> seek_to_start();
    // Switches to stream `index` decoded to `layout`; the caller seeks afterwards.
    Result<void> select_track(std::int64_t index, OutputLayout layout);

    // The next compressed packet of the current stream for passthrough; none at the end.
    // Packets wholly before a seek's target are skipped.
    Result<bool> read_stream_packet(AVPacket* packet);

    const std::vector<AudioTrackInfo>& tracks() const;
    std::int64_t stream_index() const;
    OutputLayout layout() const;
    std::uint16_t endpoint_channels() const;
    std::optional<std::int64_t> duration() const;
    const std::optional<std::vector<NamedPosition>>& named_positions() const;
    int sample_rate() const;
    const ffmpeg_util::MediaInput& input() const;
    void set_segment(std::optional<Segment> segment);
    // Set it to make blocking reads give up (the player's teardown); kept across reopens.
    const std::shared_ptr<std::atomic<bool>>& stop_flag() const;

    struct State;

private:
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nuvra::audio::decoder
