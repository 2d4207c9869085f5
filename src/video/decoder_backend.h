// Decoder backends: what turns an opened source into decoded pictures for a video source (the
// FFmpeg route with its "nuvra-demux" thread; the MVC route through edge264). A backend is
// driven by one thread (the video source's worker, or an export's own thread); `close` may be
// called from the owner only, and stops and joins the backend's demultiplexer thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/bridge/audio_bridge.h"
#include "core/media_time.h"
#include "core/result.h"
#include "detection/format.h"
#include "ffmpeg_util/decoded_frame.h"
#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/video_decoder.h"
#include "media_title/titles.h"
#include "video/open_error.h"

namespace nuvra::video {

enum class DecoderBackendKind : std::uint8_t { Ffmpeg, MediaFoundation, Mvc };

// "Ffmpeg", "MediaFoundation" or "Mvc", as logs print the backend.
std::string_view backend_name(DecoderBackendKind kind);

enum class SeekMode : std::uint8_t {
    Precise,   // decode every picture from the last keyframe and deliver from the target on
    Keyframe,  // deliver from the keyframe at or before the target (fast)
};

struct StreamFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sample_aspect_num = 1;
    std::uint32_t sample_aspect_den = 1;
    MediaTime duration{};        // zero when unknown
    MediaTime frame_duration{};  // from the stream's rate, zero when unknown
    std::uint32_t frame_rate_num = 0;  // the stream's average rate (else its base rate); 0 when unknown
    std::uint32_t frame_rate_den = 1;
    std::string codec_name;
    std::string container_format;  // the demuxer's short names
    bool has_audio = false;
    bool is_hardware_decoding = false;
    std::uint8_t stereo_kind = 0;  // 0: one view; 1 to 6: the two-view kind delivered
    // The container's own stereo and spherical statements about the video stream; none when it
    // makes neither.
    std::optional<detection::ContainerHint> container_hint;
    // The container's chapters in start order, on the pictures' time line; empty when it names
    // fewer than two.
    std::vector<ffmpeg_util::ChapterEntry> chapters;
};

// The locator and per-open settings of one source.
struct OpenRequest {
    std::string locator;          // a path, or a URL of a stream scheme
    std::string request_headers;  // extra HTTP header lines for network locators
    std::string forced_format;    // demuxer to force ("mpeg" for a DVD title), empty to probe
    // The title to play inside the file (a Matroska edition); none plays the default edition.
    std::optional<media_title::TitleSelection> title_selection;
};

struct DecodeOptions {
    ffmpeg_util::HwDecode hw = ffmpeg_util::HwDecode::Auto;
    std::optional<ffmpeg_util::PictureSize> size_cap;  // the decode-size plan
    bool deinterlace = true;
    int thread_count = 0;
    // Where pictures are decoded into (the video pipeline's pool lets the GPU copy them without
    // a copy in between); null: a pool of the decoder's own.
    std::shared_ptr<ffmpeg_util::FramePool> pool;
};

struct EndOfStream {};
struct NoFrameYet {};  // nothing within the wait; ask again
using NextFrame = std::variant<ffmpeg_util::DecodedFrame, EndOfStream, NoFrameYet>;

class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;
    virtual DecoderBackendKind kind() const = 0;
    virtual const StreamFacts& facts() const = 0;
    // The next picture in presentation order, the end of the stream, or nothing within `wait`. Errors end the stream for the caller.
    virtual Result<NextFrame> next_frame(std::chrono::milliseconds wait) = 0;
    // Repositions; pictures already decoded are dropped. Audio blocks that follow are pushed
    // under `audio_generation`.
    virtual Result<void> seek(MediaTime position, SeekMode mode, std::uint64_t audio_generation) = 0;
    // Stops and joins the demultiplexer thread and releases the decoder. Idempotent.
    virtual void close() = 0;
    // After a precise seek past the last picture: the last picture was delivered instead.
    virtual bool take_seek_unreachable() = 0;
};

// Opens a file or stream with FFmpeg. Audio blocks go to `bridge` when one is given.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_file_backend(
    const OpenRequest& request, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

// The shapes other parts of the program call.
Result<NextFrame> decoder_next_frame(DecoderBackend& decoder, std::chrono::milliseconds wait = std::chrono::milliseconds(50));
Result<void> decoder_seek(DecoderBackend& decoder, MediaTime position);  // precise
void close_decoder_backend(DecoderBackend& decoder);

// A per-thread decode worker count for the MVC decoder (1 to 128; other values are ignored).
void set_decoder_worker_override(std::optional<int> workers);
std::optional<int> decoder_worker_override();

}  // namespace nuvra::video
