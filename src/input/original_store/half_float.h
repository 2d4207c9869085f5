// IEEE 754 half-precision floats (binary16), the sample type of the originals store's Rgba16
// layout and of HDR upload copies. Conversions round to nearest, ties to even; infinities are
// kept, magnitudes from 65,520 up become infinities, and a NaN stays a NaN with its payload's
// top bits and the quiet bit set. Bulk conversions use the processor's F16C instructions when it
// has them, and core/float16.h's conversions otherwise (the same bits). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/float16.h"

namespace nuvra::input::original_store {

// Writes `samples.size()` halves, little-endian, into `out`, which must hold exactly two bytes
// a sample (a broken assertion "two bytes a sample" otherwise: a caller's fault).
void write_half_samples(std::span<const float> samples, std::span<std::uint8_t> out);

// The same into 16-bit values in the machine's order; `out` as long as `samples`.
void floats_to_halves(std::span<const float> samples, std::span<std::uint16_t> out);
void halves_to_floats(std::span<const std::uint16_t> halves, std::span<float> out);

// Whether the bulk conversions use the processor's instructions; one value at a time is
// core/float16.h, which gives the same bits.
namespace detail {
bool has_f16c();
}  // namespace detail

}  // namespace nuvra::input::original_store
