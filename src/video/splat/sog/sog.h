// src/video/splat/sog/sog.h: the SOG scene reader. A SOG scene is "meta.json" beside 8-bit RGBA
// WebP planes, each holding one quantised attribute of every primitive at the same texel, and an
// optional palette of higher harmonic bands. The reader takes the members already in memory; the
// folder form reads them from disk first. Any thread; keeps nothing between calls. Log target
// nuvra::video::splat::sog.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::sog {

enum class SogErrorKind : std::uint8_t {
    ReadFailed,        // "read {}: {}"
    InvalidJson,       // "SOG meta.json is not valid JSON: {}"
    MemberAbsent,      // "SOG bundle is missing {}"
    TooMany,           // "SOG declares {} primitives, which exceeds the {} this reader accepts"
    PlaneUndecodable,  // "SOG {} plane could not be decoded: {}"
    PlaneTooSmall,     // "SOG {} plane holds {} texels for {} primitives"
    LevelOfDetail,     // the level-of-detail reader's own message, shown as is
    NotBundle,         // "not a SOG bundle"
    BundleCompression, // "SOG bundle entry {} uses compression method {}, which this reader cannot inflate"
};
using SogError = SplatReadError<SogErrorKind>;

// Member name (exact, as stored) to its bytes.
using SogMembers = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

std::expected<SplatCloud, SogError> read_sog(const SogMembers& members);

// A SOG scene kept as a folder (on disk or inside an archive): its "meta.json" and the ".webp"
// files directly inside it (names compared exactly); other entries and sub-folders are ignored.
std::expected<SplatCloud, SogError> read_sog_folder(const std::filesystem::path& folder);

// The rotation texel (R in the low byte) as (w, x, y, z), unit length.
std::array<float, 4> decode_sog_quaternion(std::uint32_t texel);

// --- Pieces shared with the level-of-detail reader. ---

// An 8-bit RGBA plane.
struct SogPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t texels() const { return std::uint64_t{width} * height; }
};

// Decodes a WebP member and checks that it holds at least `min_texels` texels.
std::expected<SogPicture, SogError> decode_sog_texture(std::span<const std::uint8_t> bytes, std::string_view message_name,
                                                       std::uint64_t min_texels);
// The member of that name, or the member-absent error naming it.
std::expected<std::span<const std::uint8_t>, SogError> find_sog_member(const SogMembers& members, std::string_view name);

}  // namespace nuvra::video::splat::sog
