// src/video/splat/ply/ply.h: the PLY scene reader. Turns the bytes of a ".ply" file (text or
// binary, plain trained Gaussians or the compressed layout with chunk ranges) into a SplatCloud
// with its harmonics, capture intrinsics and screen filter. Runs on the caller's thread and fans
// the row decoding out; keeps nothing between calls. Log target nuvra::video::splat::ply.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::ply {

// The failures of the whole PLY reader, in their fixed order; each has its display text.
enum class PlyErrorKind : std::uint8_t {
    NotPly,                  // "not a PLY file"
    NoEndHeader,             // "PLY header has no end_header line"
    UnsupportedFormat,       // "unsupported PLY format: {}"
    ValuesRanOut,            // "PLY body ran out of values after {} of {} vertices"
    NotANumber,              // "PLY body holds a value that is not a number: {}"
    MalformedHeaderLine,     // "malformed PLY header line: {}"
    UnknownPropertyType,     // "unknown PLY property type: {}"
    NoVertexElement,         // "PLY has no vertex element"
    MissingProperty,         // "PLY vertex element is missing the {} property"
    PlainPointCloud,         // "PLY holds a plain point cloud, not trained Gaussians"
    QuantizedWithoutRanges,  // "this PLY stores quantized values with no ranges to decode them by"
    ChunkCountMismatch,      // "compressed PLY declares {} chunks for {} vertices, expected {}"
    TooManyVertices,         // "PLY declares {} vertices, which exceeds the {} this reader accepts"
    BodyEnded,               // "PLY body ended after {} of {} vertices"
    ElementTooLarge,         // "PLY element {} declares {} rows, more than any file can hold"
    ListProperty,            // "PLY element {} uses a list property, which this reader cannot stride over"
    OutOfMemory,             // "PLY does not fit in this machine's memory: {}"
};
using PlyError = SplatReadError<PlyErrorKind>;

template <class T>
using PlyResult = std::expected<T, PlyError>;

// The cloud of a whole ".ply" file held in memory. At most 64,000,000 vertices.
PlyResult<SplatCloud> read_ply_splats(std::span<const std::uint8_t> file);

}  // namespace nuvra::video::splat::ply
