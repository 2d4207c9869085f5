// Decoded pictures in memory: the ten sample layouts a decoder delivers, a picture record over
// them, and the conversions, turns and tests the still-picture roads share. Pure functions on
// values; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "input/original_store/original_store.h"

namespace nuvra::input::image {

using original_store::orientation_swaps_sides;
using original_store::OriginalPixelLayout;
using original_store::PictureOrientation;

// Channels and sample type of decoded rows; the code is the enumerator's value.
enum class SourceLayout : std::uint8_t {
    L8 = 0, La8 = 1, Rgb8 = 2, Rgba8 = 3,
    L16 = 4, La16 = 5, Rgb16 = 6, Rgba16 = 7,
    Rgb32F = 8, Rgba32F = 9,
};

// 0 8-bit unsigned, 1 16-bit unsigned in the machine's order, 2 32-bit float.
enum class SampleKind : std::uint8_t { U8 = 0, U16 = 1, F32 = 2 };

std::string_view layout_name(SourceLayout layout);  // "L8" ... "Rgba32F"
std::uint32_t channel_count(SourceLayout layout);
SampleKind sample_kind(SourceLayout layout);
bool has_alpha(SourceLayout layout);
// The store layout that keeps a picture of this layout: Rgb8 for L8 and Rgb8, Rgba8 for La8
// and Rgba8, Rgba16 for every 16-bit and float layout.
OriginalPixelLayout original_layout_for(SourceLayout layout);

// Samples of one kind: the variant's index is the SampleKind.
using SampleBuffer = std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<float>>;

SampleKind kind_of(const SampleBuffer& samples);
std::size_t sample_count(const SampleBuffer& samples);

// width x height pixels of `layout`, rows top to bottom, channels interleaved, no padding.
struct Picture {
    SourceLayout layout = SourceLayout::Rgba8;
    std::uint32_t width = 0, height = 0;
    SampleBuffer samples;

    template <class T>
    std::span<const T> as() const {
        return std::get<std::vector<T>>(samples);
    }
    template <class T>
    std::span<T> as() {
        return std::get<std::vector<T>>(samples);
    }
};

// A zero-filled picture; the sample count is computed in 64 bits by the caller's promise that
// it fits in memory.
Picture make_picture(SourceLayout layout, std::uint32_t width, std::uint32_t height);

// The picture turned upright by `orientation` (width and height exchanged for 1, 3, 6, 7).
Picture orient_picture(Picture picture, PictureOrientation orientation);

// The picture in `target`, which must have colour (Rgb8, Rgba8, Rgb16, Rgba16, Rgb32F,
// Rgba32F): grey is copied into red, green and blue; a missing alpha is full; 8 <-> 16 bits by
// 257; integers to floats divided by their maximum; floats to integers clamped to 0..1 and
// rounded. The same layout moves the picture without copying.
Picture convert_picture(Picture picture, SourceLayout target);

// True when some alpha is below full: 255, 65535, or 1.0 for floats. False without alpha.
bool has_translucent_pixels(const Picture& picture);

}  // namespace nuvra::input::image
