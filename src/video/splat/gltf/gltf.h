// src/video/splat/gltf/gltf.h: the glTF binary (GLB) reader for Gaussian-splat primitives
// (KHR_gaussian_splatting, optionally with its SPZ compression extension), and the placement
// record that the USD reader shares. Any thread; keeps nothing between calls. Log target
// nuvra::video::splat::gltf.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::gltf {

// The placement of a set of splats: p ↦ scale × R(rotation) p + translation; rotation (w, x, y, z).
struct SplatTransform {
    std::array<float, 4> rotation{1, 0, 0, 0};
    float scale = 1;
    std::array<float, 3> translation{};
};
// The parent's placement followed by the child's (the child expressed in the parent's space).
SplatTransform compose(const SplatTransform& parent, const SplatTransform& child);

enum class GltfErrorKind : std::uint8_t {
    NotGlb,                    // "not a glTF binary"
    MalformedJson,             // "glTF JSON is malformed: {}"
    NoSplatPrimitive,          // "glTF holds no KHR_gaussian_splatting primitive"
    MissingAttribute,          // "glTF is missing the {} attribute"
    UnsupportedComponentType,  // "glTF accessor uses component type {}, which this reader does not decode"
    AccessorOutOfRange,        // "glTF accessor {} runs past the binary chunk"
    TooManyElements,           // "glTF declares {} primitives, which exceeds the {} this reader accepts"
    UnsupportedExtension,      // "glTF requires {}, which this reader does not implement"
    Spz,                       // the SPZ reader's own message
};
using GltfError = SplatReadError<GltfErrorKind>;

// The cloud of the first splat primitive of a GLB file; only the splats and harmonics are set.
std::expected<SplatCloud, GltfError> read_gltf_splats(std::span<const std::uint8_t> file);

}  // namespace nuvra::video::splat::gltf
