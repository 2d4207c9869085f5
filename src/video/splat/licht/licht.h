// src/video/splat/licht/licht.h: the ".licht" project reader and the tensor pieces it reads its
// scene with. A project is a container of tagged chapters behind two checksummed head slots; the
// newest model checkpoint ("CKPT"), else the newest splat chapter ("SPLT"), becomes the cloud.
// Any thread; keeps nothing between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::licht {

enum class LichtErrorKind : std::uint8_t {
    TooSmall,              // "file is too small to be a .licht project"
    UnsupportedGrammar,    // "unsupported .licht grammar {}.{}"
    NoHead,                // ".licht carries no readable head slot, so no generation can be selected"
    NoCommit,              // ".licht head points at {}, where no commit record stands"
    NoIndex,               // ".licht commit points at {}, where no chapter index stands"
    ChapterPastEnd,        // ".licht chapter {} runs past the end of the file"
    ChapterNotDecoded,     // ".licht chapter {} does not decompress: {}"
    SplatChapterVersion,   // "the .licht splat chapter is version {}, which this build does not read"
    SplatChapterMalformed, // "the .licht splat chapter is malformed: {}"
    NoSceneChapter,        // ".licht holds no scene chapter at all"
    CheckpointVersion,     // "the .licht checkpoint is version {}, which this build does not read"
    CheckpointMalformed,   // "the .licht checkpoint is malformed: {}"
    TooMany,               // ".licht declares {} primitives, which exceeds the {} this reader accepts"
};
using LichtError = SplatReadError<LichtErrorKind>;

std::expected<SplatCloud, LichtError> read_licht(std::span<const std::uint8_t> file);

// --- The tensor pieces. ---

// One float tensor of a chapter: its shape and its bytes (a piece of the chapter buffer).
struct Tensor {
    std::vector<std::uint64_t> shape;
    std::span<const std::uint8_t> data;
};

// The tensors in manifest order and the reader's error for a fixed message.
struct TensorManifest {
    std::span<const Tensor> tensors;
    std::function<LichtError(std::string_view)> error;
};

// Shapes match when they are equal once every dimension of size 1 is dropped from both.
bool shapes_match(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

// The tensor of a slot, or "the model is missing one of its tensors".
std::expected<Tensor, std::string> licht_tensor(std::span<const std::optional<Tensor>> slots, std::size_t slot);

// Tensor `index` when its shape matches `expected`; else "a model tensor is missing" or
// "a model tensor has the wrong shape" through the manifest's error.
std::expected<Tensor, LichtError> licht_tensor_with_shape(const TensorManifest& manifest, std::size_t index,
                                                          std::span<const std::uint64_t> expected);

// The channel-major block of degree `degree` (1 to 3) from the degree-0 triples and the higher-band
// triples of `count` splats; values beyond a tensor's end read as 0. None for degree 0 or above 3.
std::optional<ShHarmonics> licht_harmonics(unsigned degree, std::uint64_t count, std::span<const std::uint8_t> dc,
                                           std::span<const std::uint8_t> bands);

// CRC-32C (Castagnoli) of `bytes`.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

}  // namespace nuvra::video::splat::licht
