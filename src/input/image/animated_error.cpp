#include "input/image/animated_error.h"

#include <fmt/core.h>

namespace nuvra::input::image {

std::string RgbaBufferError::text() const {
    switch (kind) {
        case Kind::StrideTooSmall: return fmt::format("stride {} smaller than row payload {}", stride, bytes);
        case Kind::Overflow: return "stride*height overflow";
        case Kind::BufferTooSmall:
            return fmt::format("buffer len {} too small for {}x{} @ stride {}", bytes, width, height, stride);
        case Kind::BuildFailed: return fmt::format("failed to build RgbaImage at {}x{}", width, height);
    }
    return {};
}

std::string AnimatedImageError::text() const {
    switch (kind) {
        case Kind::Open: return "open " + context + ": " + detail;
        case Kind::Codec:
        case Kind::Ffmpeg: return context + ": " + detail;
        case Kind::NoVideoStream: return "ffmpeg image: no video stream";
        case Kind::ZeroDims: return fmt::format("{}: zero dims {}x{}", context, first, second);
        case Kind::PixelFormat: return context + ": unsupported pixel format";
        case Kind::Rgba: return "ffmpeg image: " + rgba.text();
        case Kind::DimMismatch:
            return fmt::format("{} frame {} dim mismatch: got {}x{}, expected {}x{}", context, first, second, third,
                               fourth, fifth);
        case Kind::ZeroFrames: return context + ": zero frames";
        case Kind::TooLarge:
            return fmt::format("{}: animation too large, decoded frames exceed {} MB budget", context, first);
        case Kind::NoItemStream: return fmt::format("ffmpeg image: no stream for item {}", first);
        case Kind::GainMapLarger:
            return fmt::format("ffmpeg image: gain map {}x{} is larger than the {}x{} picture", first, second, third,
                               fourth);
    }
    return {};
}

}  // namespace nuvra::input::image
