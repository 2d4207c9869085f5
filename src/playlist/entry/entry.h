// Playlist entries: what one entry plays (a locator and, optionally, a title, a media title and a
// stretch of the medium), the facts known about its file, and its process-unique identity.
// Entries are plain values owned by whoever holds them; `next_entry_id` may be called from any
// thread.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media_title/titles.h"

namespace nuvra::playlist {

// A time inside a medium: whole seconds and nanoseconds (0 to 999,999,999).
struct ClipTime {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const ClipTime&) const = default;
    bool is_zero() const { return secs == 0 && nanos == 0; }
};

// The stretch an entry plays: from `start` to `stop`, or to the end without a stop.
struct ClipRange {
    ClipTime start;
    std::optional<ClipTime> stop;
    bool operator==(const ClipRange&) const = default;
};

// `basic_state` values.
inline constexpr std::uint64_t kFactsReadNoTime = 0;
inline constexpr std::uint64_t kFactsReadWithTime = 1;
inline constexpr std::uint64_t kFactsNotRead = 2;
// `capture_state` values.
inline constexpr std::uint64_t kCaptureNotLookedUp = 0;
inline constexpr std::uint64_t kCaptureNone = 1;
inline constexpr std::uint64_t kCaptureFound = 2;

// What is known about an entry's file; filled in the background before sorts that need it.
struct EntryFacts {
    std::uint64_t basic_state = kFactsNotRead;
    std::int64_t modified = 0;  // seconds since 1970 UTC; valid with kFactsReadWithTime
    std::uint64_t size = 0;     // bytes; valid unless kFactsNotRead
    std::uint64_t capture_state = kCaptureNotLookedUp;
    std::int64_t captured = 0;  // seconds since 1970 UTC; valid with kCaptureFound
    bool operator==(const EntryFacts&) const = default;
};

struct PlaylistEntry {
    EntryFacts facts;
    std::string locator;  // a path (bytes as the system gives them), a URL or a nuvra:// link
    std::optional<std::string> title;
    std::optional<media_title::TitleSelection> title_selection;
    std::optional<ClipRange> clip;
    std::uint64_t entry_id = 0;  // never 0; copies made by reordering keep it
};

// The next identity from the process-wide counter (starts at 1; never 0, also after wrapping).
std::uint64_t next_entry_id();

// A new entry for `locator`: facts not read, no title, media title or clip, a fresh identity.
PlaylistEntry make_entry(std::string locator);

// The ordered entries and the index of the one that plays. Held by the render loop.
struct Playlist {
    std::vector<PlaylistEntry> entries;
    std::size_t current = 0;
    // Raised on every change of the entries, so that whoever shows the list knows to redraw it.
    std::uint64_t revision = 0;
};

}  // namespace nuvra::playlist
