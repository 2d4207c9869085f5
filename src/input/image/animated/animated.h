// Pictures that may be animated: GIF (always an animation, even of one frame), animated PNG and
// animated WebP. Every frame is decoded up front into shared 8-bit RGBA buffers with its start
// time; playback only picks frames by time. GIF and APNG frames come from FFmpeg's decoders
// (which compose each frame onto the previous ones), WebP frames from libwebp's animation
// decoder. Blocks; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// Times are in 100 ns units.
struct AnimatedFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba8;  // width x height x 4 bytes
    std::int64_t start = 0;
};

struct AnimatedPicture {
    std::vector<AnimatedFrame> frames;  // never empty
    std::int64_t loop_duration = 1;     // sum of the frame delays, at least 1
    std::uint64_t frame_index = 0, loops = 0;
    ColourDescription colour;
    std::uint32_t width = 0, height = 0;  // even
    SourceBitDepth source_bit_depth;
    bool has_alpha = false;
};

// One decoded frame before collection: tightly packed RGBA and its delay as a ratio of
// milliseconds.
struct RawAnimationFrame {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    std::uint64_t delay_numerator = 0, delay_denominator = 1;
};

// Yields the frames of one file in display order.
class AnimationFrameSource {
public:
    virtual ~AnimationFrameSource() = default;
    // The next frame, nothing at the end, or the codec's error text.
    virtual std::expected<std::optional<RawAnimationFrame>, std::string> next() = 0;
};

// The animation of every frame of `source`: a delay of 10 ms or less (or with a zero
// denominator) plays for 100 ms; odd sides are padded to even ones; all frames must share the
// first frame's size; the frames may take at most 2 GiB. Errors (texts with `name`, "gif",
// "apng" or "webp"): "{name}: {codec text}", "{name}: zero dims {w}x{h}", "{name} frame {i} dim
// mismatch: got {w}x{h}, expected {w}x{h}", "{name}: animation too large, decoded frames exceed
// 2048 MB budget", "{name}: zero frames".
std::expected<AnimatedPicture, std::string> collect_animation_frames(AnimationFrameSource& source, std::string_view name);

// Which animated kind the file's first bytes are: "gif" for any GIF, "apng" for a PNG with an
// animation control chunk before its first picture data, "webp" for a WebP with the animation
// flag; nothing for anything else (plain PNG and still WebP included).
std::optional<std::string_view> animated_kind(std::span<const std::uint8_t> head);

// Every frame of the animated picture at `path`. Errors as for collect_animation_frames, and
// "open {path}: {reason}".
std::expected<AnimatedPicture, std::string> open_animated_picture(const std::filesystem::path& path);

// The first picture FFmpeg decodes from the file (any picture format of its decoders: WebP, BMP,
// AVIF, ...), as a still fitted within fit_limit. Errors: "ffmpeg image: {reason}".
ImageResult<DecodedStill> open_ffmpeg_picture(const std::filesystem::path& path, std::uint32_t fit_limit);

// The first frame alone, as a still fitted within fit_limit.
ImageResult<DecodedStill> first_frame_still(AnimatedPicture animation, std::uint32_t fit_limit);

// The frame shown at play time t (100 ns units): the last frame whose start is at most t
// modulo the loop duration.
std::size_t animation_frame_at(const AnimatedPicture& animation, std::int64_t t);

}  // namespace nuvra::input::image
