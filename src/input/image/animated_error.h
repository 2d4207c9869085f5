// Why an animated picture, or a picture decoded through FFmpeg, could not be read: the FFmpeg
// picture decoder's and the GIF, APNG and WebP frame collectors' failure, and the failure of
// packing decoded rows into an RGBA picture. Each is a kind with what it carries and its display
// text. The opening flow carries them unchanged inside its load failure. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace nuvra::input::image {

struct RgbaBufferError {
    enum class Kind : std::uint8_t {
        StrideTooSmall,  // "stride {stride} smaller than row payload {bytes}"
        Overflow,        // "stride*height overflow"
        BufferTooSmall,  // "buffer len {length} too small for {width}x{height} @ stride {stride}"
        BuildFailed,     // "failed to build RgbaImage at {width}x{height}"
    };
    Kind kind = Kind::Overflow;
    std::uint64_t stride = 0, bytes = 0;  // StrideTooSmall; BufferTooSmall: the stride and the length
    std::uint32_t width = 0, height = 0;
    std::string text() const;
};

// The context is the decoder's name or the label of the FFmpeg step that failed ("ffmpeg image
// open" and its codec, decoder, scaler and packet steps).
struct AnimatedImageError {
    enum class Kind : std::uint8_t {
        Open,           // "open {path}: {I/O error}"
        Codec,          // "{context}: {the image codec library's error}"
        Ffmpeg,         // "{context}: {FFmpeg error}"
        NoVideoStream,  // "ffmpeg image: no video stream"
        ZeroDims,       // "{context}: zero dims {width}x{height}"
        PixelFormat,    // "{context}: unsupported pixel format"
        Rgba,           // "ffmpeg image: {RgbaBufferError}"
        DimMismatch,    // "{context} frame {index} dim mismatch: got {w}x{h}, expected {w}x{h}"
        ZeroFrames,     // "{context}: zero frames"
        TooLarge,       // "{context}: animation too large, decoded frames exceed {budget} MB budget"
        NoItemStream,   // "ffmpeg image: no stream for item {item}"
        GainMapLarger,  // "ffmpeg image: gain map {w}x{h} is larger than the {w}x{h} picture"
    };
    Kind kind = Kind::NoVideoStream;
    std::string context;  // Open: the path
    std::string detail;   // Open, Codec, Ffmpeg: the carried text
    std::uint64_t first = 0, second = 0, third = 0, fourth = 0, fifth = 0;  // the numbers, in message order
    RgbaBufferError rgba;
    std::string text() const;
};

}  // namespace nuvra::input::image
