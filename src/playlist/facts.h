// Facts about the entries' files that size and date sorts need (size, modification time, capture
// time), read only where missing and only what the sort needs, on up to eight "playlist-read"
// threads scoped to one call. The caller's thread alone writes the facts list and gets progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "playlist/entry/entry.h"
#include "playlist/order.h"

namespace nuvra::playlist {

inline constexpr std::size_t kMaxFactReaders = 8;

// Called on the calling thread with the number of entries whose facts are complete.
using FactsProgress = std::function<void(std::size_t done)>;
// Asked from the worker threads: true stops the work before the next entry.
using CancelTest = std::function<bool()>;

// Reads the missing facts the sort by `key` needs and writes them into `facts` (parallel to
// `locators`). False when cancelled (the facts read so far are kept), else true.
bool read_playlist_facts(std::span<const std::string> locators, std::span<EntryFacts> facts, SortKeyKind key,
                         const FactsProgress& progress, const CancelTest& cancel);

// The facts of one entry after the reading the key needs.
EntryFacts read_entry_facts(const std::string& locator, EntryFacts facts, SortKeyKind key);

// When the picture or video was taken, in seconds since 1970 UTC: EXIF DateTimeOriginal (else
// DateTimeDigitized) with its offset, a QuickTime/MP4 movie header, a Matroska DateUTC.
std::optional<std::int64_t> capture_time_of(const std::filesystem::path& path);
// The date of a TIFF-structured EXIF block, in seconds since 1970 UTC.
std::optional<std::int64_t> exif_capture_time(std::span<const std::uint8_t> block);

}  // namespace nuvra::playlist
