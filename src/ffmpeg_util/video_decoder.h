// Video decoding with FFmpeg: software decoding, VAAPI where a device opens (falling back to
// software), deinterlacing, timestamp repair and conversion into DecodedFrame pictures whose
// planes live in a FramePool. One thread uses a VideoDecoder at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_util/av_owners.h"
#include "ffmpeg_util/decoded_frame.h"

extern "C" {
struct AVStream;
}

namespace nuvra::ffmpeg_util {

enum class HwDecode : std::uint8_t {
    Auto,      // VAAPI when a device opens and the codec has a VAAPI path, else software
    Software,  // never use hardware
    Vaapi,     // ask for VAAPI; still falls back to software when it cannot open
};

// Pictures larger than this are refused before anything is allocated for them.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 16384ull * 8640ull;

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct VideoDecoderOptions {
    HwDecode hw = HwDecode::Auto;  // the environment variable NUVRA_HW_DECODE=0 forces software
    int thread_count = 0;          // 0: one per processor
    bool deinterlace = true;       // interlaced pictures go through bwdif, one picture per frame
    std::optional<PictureSize> size_cap;  // larger pictures are scaled down to fit, aspect kept
    std::shared_ptr<FramePool> pool;      // where planes come from; made when null
};

// Refuses sizes that are zero, negative or beyond the limits above.
AvResult<void> check_picture_size(int width, int height);

class VideoDecoder {
public:
    // Opens a decoder for a video stream of an opened input. Fails for an unknown codec
    // ("no decoder for <codec>") or a refused size.
    static AvResult<VideoDecoder> open(const AVStream& stream, const VideoDecoderOptions& options);

    VideoDecoder(VideoDecoder&&) noexcept;
    VideoDecoder& operator=(VideoDecoder&&) noexcept;
    ~VideoDecoder();

    // Feeds one packet (null: the end of the stream, which drains the decoder) and appends the
    // pictures it completes to `out`, in presentation order. A packet the decoder rejects gives
    // its error; the decoder stays usable for the next one.
    AvResult<void> decode(const AVPacket* packet, std::vector<DecodedFrame>& out);

    // Forgets buffered pictures and timestamp history (after a seek).
    void flush();

    bool is_hardware() const;
    std::string codec_name() const;
    // Frame duration from the stream's rate (0 when unknown).
    MediaTime nominal_frame_duration() const;

    struct State;

private:
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nuvra::ffmpeg_util
