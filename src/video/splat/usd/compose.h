// src/video/splat/usd/compose.h: USD stage composition. Folds sublayers into a layer and brings
// the prims that references, payloads, inherits and specializes name under the prims that name
// them, loading further layers from files inside the scene's own folder tree or from members of
// the scene's package. Never fails as a whole: an arc that cannot be followed is skipped, most
// with a warning (log target nuvra::video::splat::usd::compose). Runs on its caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "input/archive/zip_memory.h"
#include "video/splat/usd/layer.h"

namespace nuvra::video::splat::usd {

struct NoOrigin {
    bool operator==(const NoOrigin&) const = default;
};
struct FileOrigin {
    std::filesystem::path path;
    bool operator==(const FileOrigin&) const = default;
};
struct PackageMemberOrigin {
    std::string name;
    bool operator==(const PackageMemberOrigin&) const = default;
};
using LayerOrigin = std::variant<NoOrigin, FileOrigin, PackageMemberOrigin>;

inline constexpr int kMostLayerDepth = 16;
inline constexpr std::uint64_t kMostLayers = 256;
inline constexpr std::uint64_t kMostLayerBytes = 0x40000000;
inline constexpr std::uint64_t kPackageMemberCap = 0x100000000;

// The package a layer was read from: its bytes (kept by the caller for the whole read) and its
// directory. Members are extracted only when an arc names them, each counted against the budget.
struct Package {
    std::span<const std::uint8_t> bytes;
    std::vector<input::archive::ZipEntry> entries;
};

struct ComposeState {
    std::vector<LayerOrigin> stack;
    std::uint64_t layers = 1;
    std::uint64_t bytes = 0;
    // Files named by arcs are opened only when they lie in this folder's tree (symbolic links
    // resolved); empty refuses every file.
    std::filesystem::path root;
};

// `package` is the package of a layer read from one, else null.
void compose_usd_stage(UsdLayer& layer, const LayerOrigin& origin, const Package* package, bool follow, ComposeState& state, int depth);

// The bytes of one package member, counted against the state's budget first (logging when it is
// spent) and extracted to at most what is left of it; none when it cannot be had.
std::optional<std::vector<std::uint8_t>> extract_member(const Package& package, const input::archive::ZipEntry& entry, ComposeState& state);

// The composed item list of the list-edit fields of one name, weakest opinion applied first.
std::vector<ArcItem> resolve_list_op(const UsdSpec& spec, std::string_view name);
// Lexical join of a base folder and an asset path ("/" and "\" separate); none when ".." climbs
// above the start or the result is empty.
std::optional<std::string> join_asset_path(std::string_view base, std::string_view asset);

}  // namespace nuvra::video::splat::usd
