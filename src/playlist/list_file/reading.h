// Reading a list file from disk into playlist entries: the file is read (at most 256 MiB) and
// decoded, its format detected and its items read; each item's location is resolved against the
// list's folder (existing local files, also inside archives, and network streams with their
// request headers), list files named inside it are read in turn (nine at most along one chain,
// never one already being read), and what cannot be resolved is counted as skipped. Blocking file
// I/O: worker threads only; each call has its own state. Log target nuvra::playlist.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "playlist/entry/entry.h"
#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {

inline constexpr std::uint64_t kMaxListFileBytes = 268'435'456;
inline constexpr std::size_t kMaxListNesting = 9;

struct ListFileError {
    enum class Kind : std::uint8_t { Io, TooLarge, NothingPlayable };
    Kind kind = Kind::Io;
    Error io;  // Io only
    // "cannot read the playlist: {}", "the playlist is larger than 256 MB",
    // "the playlist names nothing that can be played".
    std::string text() const;
};

struct ListReadResult {
    std::vector<PlaylistEntry> entries;
    std::uint64_t skipped = 0;  // items that gave no entry
};

// Lists of the file's items; nothing when the file is not a list (a Windows Media file with a
// list extension, an HTTP Live Streaming playlist). Only regular files are read.
std::expected<std::optional<std::vector<ListFileEntry>>, ListFileError> read_list_text(const std::filesystem::path& path);

// The playlist entries of a list file; nothing when it is not a list.
std::expected<std::optional<ListReadResult>, ListFileError> load_list_file(const std::filesystem::path& path);

// True for a path (not a stream) whose extension names a list format: m3u, m3u8, pls, wpl, asx,
// wax, wvx, dpl, cue, xspf, mpcpl (ASCII case ignored).
bool is_list_file_path(std::string_view path);

// ---- Presence of the files that items name ---------------------------------------------------

// Answers "does this path exist" for one list read: eight direct queries per folder, then one
// listing of the folder whose names count as present. A name missing from a listing is still
// asked of the file system. Only regular files and folders count as present (devices, pipes and
// sockets never do). One thread.
class PresenceCache {
public:
    bool path_exists(const std::filesystem::path& path);
    // Direct queries made so far (for tests and logs).
    std::uint64_t direct_queries() const { return direct_queries_; }

private:
    enum class State : std::uint8_t { Counting, Listed, Failed };
    struct Folder {
        std::uint32_t lookups = 0;
        State state = State::Counting;
        std::unordered_set<std::string> names;
    };
    struct PathHash {
        std::size_t operator()(const std::filesystem::path& path) const { return std::filesystem::hash_value(path); }
    };
    bool direct(const std::filesystem::path& path);
    void list(const std::filesystem::path& folder, Folder& record);

    std::unordered_map<std::filesystem::path, Folder, PathHash> folders_;
    std::uint64_t direct_queries_ = 0;
};

inline constexpr std::uint32_t kDirectQueriesPerFolder = 8;

// ---- Resolving an item's location ------------------------------------------------------------

// The locator an item's text names, relative to `list_folder`, or nothing: the program's own
// links, URLs of other schemes, remote hosts of file URLs and paths that do not exist are refused.
// A stream (of the stream schemes only) takes the item's referrer and user agent as its only
// request headers ("url|Referer=...&User-Agent=...", control characters removed); a stream text
// that carries its own headers keeps only those two.
std::optional<std::string> resolve_list_entry(const ListFileEntry& item, std::string_view text,
                                              const std::filesystem::path& list_folder, PresenceCache& cache);

}  // namespace nuvra::playlist::list_file
