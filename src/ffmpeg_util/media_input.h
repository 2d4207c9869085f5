// MediaInput: the one opener of FFmpeg inputs for every reader (files, network streams, custom
// byte sources such as Blu-ray titles), with the program's network options, a protocol whitelist
// and an interrupt callback so that no blocking read can hang shutdown.
// A MediaInput is a shared handle; copies share one format context, closed with the last copy.
// One thread reads packets at a time; `request_stop` may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffmpeg_util/av_owners.h"

extern "C" {
struct AVDictionaryEntry;
}

namespace nuvra::ffmpeg_util {

enum class OpenMode : std::uint8_t {
    Plain,          // no network options (a local file, or a probe)
    NetworkStream,  // adds reconnects, read time-outs, the user agent and request headers
};

struct InputOptions {
    OpenMode mode = OpenMode::Plain;
    // Extra HTTP request header lines ("Referer: ...", one per line); network mode only. Lines
    // without a name, or with control characters, are dropped rather than sent.
    std::string request_headers;
    // Demuxer short name to force ("mpeg" for a DVD title); empty lets FFmpeg probe.
    std::string forced_format;
    // Shared stop flag: when set, blocking FFmpeg calls on this input return AVERROR_EXIT.
    // A fresh flag is made when none is given.
    std::shared_ptr<std::atomic<bool>> stop_flag;
    // Read stream information (avformat_find_stream_info) before handing the input out.
    bool find_stream_info = true;
};

// A byte source for inputs that FFmpeg cannot open by URL (a Blu-ray title read by libbluray).
// Called on the reading thread only.
class CustomByteSource {
public:
    virtual ~CustomByteSource() = default;
    // Fills up to `size` bytes; returns the count, 0 at the end, or a negative AVERROR.
    virtual int read(std::uint8_t* buffer, int size) = 0;
    // Seeks to a byte offset from the start; returns the new offset or a negative AVERROR.
    virtual std::int64_t seek_to(std::int64_t offset) = 0;
    // Total size in bytes, or a negative value when unknown.
    virtual std::int64_t size() = 0;
};

class MediaInput {
public:
    // The format context; valid while this handle or a copy lives. Streams are probed.
    AVFormatContext* format_context() const;
    // The locator as given (may hold credentials: do not log it unredacted).
    const std::string& locator() const;
    // FFmpeg's probe score of the chosen demuxer, 0 to 100 (100 when the format was forced).
    int probe_score() const;
    // Makes blocking calls on this input return AVERROR_EXIT from now on. Any thread.
    void request_stop() const;
    bool is_stop_requested() const;
    const std::shared_ptr<std::atomic<bool>>& stop_flag() const;
    // State a layer above attaches to the input (the Blu-ray title's playback state); kept
    // alive with the input.
    const std::shared_ptr<void>& attachment() const;
    void set_attachment(std::shared_ptr<void> attachment);

    struct State;
    explicit MediaInput(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

// Opens `locator` (a path, or a URL of a stream scheme) and reads its stream information.
// Protocols: "file" and the stream schemes (with the transports they need) for local inputs;
// the stream schemes only for network inputs, so that a remote playlist cannot name local files.
// Fails with FFmpeg's error ("open input: No such file or directory").
AvResult<MediaInput> open_input(std::string_view locator, const InputOptions& options = {});

// Opens an input that reads through `source`, with `format` forced when not empty.
AvResult<MediaInput> open_custom_input(std::unique_ptr<CustomByteSource> source,
                                       std::string_view name, const InputOptions& options);

// Reads the next packet of any stream into `packet` (unreferenced first). Data the demuxer
// rejects is stepped over (up to a limit, then its error is returned). Errors: end of input
// (`is_end_of_input`), stopped by the interrupt (`is_interrupted`), or a read failure.
AvResult<void> read_packet(const MediaInput& input, AVPacket* packet);

// Seeks all streams so that the next packets start at or before `time` (on the input's own time
// line; FFmpeg is given it in whole microseconds, truncated toward zero). Error: "finding where
// to read on from failed: <reason>".
AvResult<void> seek_input(const MediaInput& input, MediaTime time);

// ---- Facts of an opened input ----

struct MetadataEntry {
    std::string key;
    std::string value;
};

// Iterates a metadata dictionary (the container's or a stream's) in dictionary order:
// start with cursor = nullptr; each call yields the next entry, then nothing.
std::optional<MetadataEntry> next_metadata_entry(const AVDictionary* dictionary,
                                                 const AVDictionaryEntry*& cursor);

struct ProgramInfo {
    int number = 0;                            // the program number (transport-stream id)
    std::vector<std::uint64_t> stream_indexes;
    std::optional<std::string> display_name;   // its "service_name" metadata
};

// The programs of an input (empty when it has none).
std::vector<ProgramInfo> stream_display_name(const AVFormatContext& context);

struct ChapterEntry {
    std::optional<std::string> name;
    MediaTime start{};
};

// Cleans a chapter list: trims names (empty names become absent), drops negative starts, sorts
// by start (stable), keeps the first of equal starts; nothing when fewer than two remain.
std::optional<std::vector<ChapterEntry>> finish_chapter_list(std::vector<ChapterEntry> entries);

// The chapters an input reports, through finish_chapter_list.
std::optional<std::vector<ChapterEntry>> input_chapters(const AVFormatContext& context);

struct AudioTrackDescription {
    int stream_index = -1;
    std::string codec_name;                  // FFmpeg's short codec name ("aac")
    int sample_rate_hz = 0;
    int channel_count = 0;
    MediaTime duration = kNoMediaTime;
    std::optional<std::string> language;     // the stream's "language" tag
    std::optional<std::string> title;        // the stream's "title" tag
};

// Whether FFmpeg recognises a file by its first bytes: `head` is probed from 2,048 bytes,
// doubling while the score stays at 25 or below and more bytes are there; a final score of 49 or
// below is no; else the file is opened (plain mode) and recognised when its probe score is above 49.
bool ffmpeg_recognises(const std::string& path, std::span<const std::uint8_t> head);

// Opens an audio file (plain mode) and describes its best audio track.
// Errors: the open error, or "no audio track in <file name>".
Result<AudioTrackDescription> probe_external_audio(const std::string& path);

}  // namespace nuvra::ffmpeg_util
