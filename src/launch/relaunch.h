// The relaunch record: when the program restarts itself (to move to another graphics device),
// the old copy writes what it was playing to a relaunch file, starts the new copy with
// NUVRA_RELAUNCH naming that file, and the new copy reads it once, removes it and resumes.
// Depends on core, logging and appdata. Thread use is noted per function.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::launch {

struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    bool operator==(const Duration&) const = default;
};

// Play range of one entry: from `start` to `end`, or to the end when `end` is absent.
struct PlayRange {
    Duration start;
    std::optional<Duration> end;
    bool operator==(const PlayRange&) const = default;
};

// The media title inside a source: Blu-ray title, transport-stream program, DVD title or
// Matroska edition, by number.
enum class MediaTitleKind : std::uint8_t { Bluray, TsProgram, Dvd, MatroskaEdition };
struct MediaTitle {
    MediaTitleKind kind = MediaTitleKind::Bluray;
    std::uint32_t number = 0;
    bool operator==(const MediaTitle&) const = default;
};

// The fields of a playlist entry that survive a relaunch.
struct ResumeEntry {
    std::string path;  // path or URL, UTF-8
    std::optional<std::string> label;
    std::optional<MediaTitle> title;
    std::optional<PlayRange> range;
    bool operator==(const ResumeEntry&) const = default;
};

struct Resume {
    std::vector<ResumeEntry> entries;
    std::uint64_t index = 0;                     // the entry that was playing
    std::optional<std::int64_t> position_100ns;  // position in that entry, 100 ns units
    bool operator==(const Resume&) const = default;
};

struct RelaunchRequest {
    std::optional<std::uint32_t> previous_pid;  // the copy that wrote the file; absent: no wait
    std::optional<Resume> resume;               // absent: nothing to resume
    bool operator==(const RelaunchRequest&) const = default;
};

// Compact JSON, keys in the record's order. Fails with "encoding the request failed: {}" when a
// text is not valid UTF-8.
Result<std::string> relaunch_request_to_json(const RelaunchRequest& request);
// Lenient reader: keys in any order, unknown keys skipped, arrays in place of objects, optional
// keys missing. A key given twice or a wrong kind of value is an error (the reader's text).
Result<RelaunchRequest> relaunch_request_from_json(std::string_view text);

// "nuvra-relaunch-<pid>.json".
std::string relaunch_file_name(std::uint32_t pid);
// Valid UTF-8, at least 15 bytes, begins with "nuvra-relaunch-", ends with ".json".
bool is_relaunch_file_name(std::string_view name);

// The profile folder; else $XDG_RUNTIME_DIR; else the system's temporary folder.
std::optional<std::filesystem::path> relaunch_folder();

// Removes relaunch files in `folder` last written more than 60 s before `now` (exactly 60 s and
// future times stay). A folder that cannot be listed is left alone.
void sweep_stale_relaunch_files(const std::filesystem::path& folder,
                                std::chrono::system_clock::time_point now);

// Writes `request` (whose previous_pid the caller sets) to its file in `folder`, creating the
// folder. The file is created new, owner-only, without following a link planted at its name;
// an older file of the same name is replaced. Errors: "encoding the request failed: {}",
// "creating {} failed: {}", "writing {} failed: {}".
Result<std::filesystem::path> write_relaunch_file(const std::filesystem::path& folder,
                                                  const RelaunchRequest& request);

// Deletes a relaunch file; a missing file is no error, any other failure is logged as a warning.
void remove_relaunch_file(const std::filesystem::path& file);

// Reads and removes the relaunch file at `file` (not touched unless its name is a relaunch file
// name). Errors: "{} is not a request file; it is left as it is", "reading {} failed: {}",
// "the request in {} is unreadable: {}".
Result<RelaunchRequest> read_relaunch_file(const std::filesystem::path& file);

// The request named by NUVRA_RELAUNCH, read once per process on first use (any thread); later
// calls give the same result. Failures are logged as warnings and give nothing.
const std::optional<RelaunchRequest>& read_relaunch_request();

// The process-wide slot in which the render loop leaves a relaunch for main. Any thread.
void set_pending_relaunch(RelaunchRequest request);
std::optional<RelaunchRequest> take_pending_relaunch();
void clear_pending_relaunch();

// Starts `executable` with no arguments, NUVRA_RELAUNCH set to `file` and
// NUVRA_RESTART_ON_ADAPTER and NUVRA_PERF_TEST_GPU removed; does not wait for it.
Result<void> start_relaunched_copy(const std::filesystem::path& executable,
                                   const std::filesystem::path& file);

// The whole relaunch at the end of main: sweep, write the file with this process's id, start
// `executable`; logs the outcome, removes the file when the start failed, and returns the error.
Result<void> relaunch(const RelaunchRequest& pending, const std::filesystem::path& executable);

// Waits until process `pid` has ended or `timeout` has passed; unknown processes return at once.
void wait_for_process_exit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace nuvra::launch
