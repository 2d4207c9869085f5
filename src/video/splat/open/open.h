// src/video/splat/open/open.h: opening a Gaussian-splat scene from a locator (a file, a folder,
// or a member inside an archive or disc image): how much scene the graphics card can take, the
// read with progress and cancellation, the recognition of the format by content first and
// extension second, the one reader that fits, then measuring (prepare_splat_scene) and
// installation (install_splat_scene). Also the pieces that decide and gather: the format test,
// the raw ".splat" records and the SOG sources in folders and zip bundles. Depends on the rest of
// video/splat and input/archive. Runs on the caller's open worker and blocks it; keeps no state
// between calls. Log target nuvra::splat.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "video/splat/cloud/cloud.h"
#include "video/splat/payload/payload.h"
#include "video/splat/scene/scene.h"
#include "video/splat/sog/sog.h"
#include "video/splat/source/source.h"

namespace nuvra::video::splat {

// The scene formats in their fixed order; `splat_format_label` gives the text handed on with the
// cloud ("ply", "splat", "spz", "sog", "ksplat", "spx", "glb", "usd", "rad", "licht", "psht").
enum class SplatFormat : std::uint8_t {
    Ply = 0, DotSplat = 1, Spz = 2, SogBundle = 3, Ksplat = 4, Spx = 5, Glb = 6, Usd = 7, Rad = 8, Licht = 9, Postshot = 10,
    Unrecognised = 255,
};
std::string_view splat_format_label(SplatFormat format);

// The format of a file from its first bytes (`head`, at most 320 are looked at), its size and its
// lower-case extension (none: no extension). Content decides first: "ply"; gzip or "NGSP" (SPZ);
// a zip whose first member's name, wholly inside the head, ends in ".usd", ".usda" or ".usdc"
// (USD), any other zip (SOG bundle); "#usda" or "PXR-USDC" (USD); "RAD0"; the licht signature;
// "jawset bcf\0" (Postshot); "spx"; "glTF". Then the extension: "splat" for a non-zero multiple of
// 32 bytes, "ksplat" when the first byte is 0 and the second is not. Pure.
SplatFormat detect_splat_format(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                std::optional<std::string_view> extension);

// The raw ".splat" format: 32-byte little-endian records of position, scale, colour and opacity
// bytes and rotation bytes ((b - 128) / 128, scalar part first), no header.
enum class DotSplatErrorKind : std::uint8_t {
    Length,   // ".splat length {} is not a multiple of the 32-byte record"
    TooMany,  // ".splat holds {} records, which exceeds the 64000000 this reader accepts"
};
using DotSplatError = SplatReadError<DotSplatErrorKind>;
std::expected<SplatCloud, DotSplatError> read_dot_splat(std::span<const std::uint8_t> bytes);

// A SOG scene in a zip bundle held in memory: its members keyed by their file names (the later of
// two equal names in directory order wins), members above 2 GiB left out.
std::expected<SplatCloud, sog::SogError> read_sog_bundle(std::span<const std::uint8_t> bytes);

// True when the path names a folder: on disk, or inside an archive when some member lies under it.
// Every failure is false.
bool virtual_path_is_dir(const std::filesystem::path& path);

// The largest splat count the card can hold: the record texture's capacity at the texture side
// raised to at least 8,192, lowered by binary search to what the video-memory budget affords at
// harmonic degree 0 when one is known.
std::uint64_t splat_open_limit(const SplatOpenLimits& limits);

// What a scene open shares with whoever may abandon it and whoever shows its progress.
struct SplatLoadContext {
    const std::atomic<bool>* cancel = nullptr;  // read at fixed points; may be null
    SplatOpenProgress progress;                  // may be empty
    bool is_canceled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Opens, reads, prepares and installs the scene at `path`. Reports the read and parse phases
// itself and hands the reporter on, so the six phases share one bar. A cancellation is seen
// before the read loop, after each 4 MiB chunk, after recognition, at the start of the folder
// route and at every later phase report. Every failure is a SplatSceneError (never a crash).
std::expected<source::InstalledSplatScene, SplatSceneError> open_splat_file(const std::filesystem::path& path,
                                                                           const SplatOpenLimits& limits,
                                                                           const SplatLoadContext& context);

}  // namespace nuvra::video::splat
