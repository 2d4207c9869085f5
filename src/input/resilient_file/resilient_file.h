// Reading optical media without giving up on a slow or failing drive. A ResilientFile is a
// seekable reader that, while its thread has an abandon hook installed (the read callbacks that
// serve FFmpeg install the input's interrupt callback around each read), retries a failed read
// after growing pauses (100, 200, 400, 800 ms, then every second) and, after three failures in
// one call or when the user asks, opens the file again on a thread "resilient-file reopen" while
// it goes on trying. Without a hook a failed read returns its error at once. All readers of one
// medium share a SharedFileEntry, where the UI sees when each read began, the failure and reopen
// counts and the longest read, and raises the reopen requests. A ResilientFile belongs to one
// thread at a time; the entry and the registry are thread-safe. Log target
// nuvra::input::resilient_file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::resilient_file {

using archive::MediaReader;
using archive::ReadAt;
using archive::SeekOrigin;

// When the current read call of one reader began: microseconds since the process-wide reference
// instant, plus 1; 0 while no call runs.
using ReadStamp = std::atomic<std::uint64_t>;
// The current instant in stamp units (never 0).
std::uint64_t stamp_now();

// What all readers of one medium (a disc image, a disc's folder, a file) share.
struct SharedFileEntry {
    std::mutex mutex;                             // guards stamps; taken when a reader is made
    std::vector<std::weak_ptr<ReadStamp>> stamps;  // one per living reader
    std::atomic<std::uint64_t> reopen_requests{0};  // raised by the UI when the user asks
    std::atomic<std::uint64_t> failed_reads{0};
    std::atomic<std::uint64_t> reopens{0};         // reopens that delivered a new reader
    std::atomic<std::uint64_t> longest_read_us{0};  // only ever raised
};

// The entry of a medium: shared while any reader holds it, made fresh (all counters 0) otherwise.
// Paths are compared component by component. Never fails.
std::shared_ptr<SharedFileEntry> open_shared_file(const std::filesystem::path& key);
// The living entry of `path` or of the nearest folder above it (a disc's files share the disc's
// entry); none while no reader holds one. Never makes an entry.
std::shared_ptr<SharedFileEntry> find_shared_file(const std::filesystem::path& path);

// Opens a path as a ReadAt; used again by the reopen thread. Must be thread-safe.
using FileOpener = std::function<Result<std::unique_ptr<ReadAt>>(const std::filesystem::path&)>;
// The plain-file opener.
Result<std::unique_ptr<ReadAt>> open_plain_file_reader(const std::filesystem::path& path);
std::shared_ptr<const FileOpener> plain_file_opener();

// The calling thread's abandon hook: a non-zero answer means "stop waiting".
struct AbandonHook {
    int (*ask)(void* opaque) = nullptr;
    void* opaque = nullptr;
};
std::optional<AbandonHook> read_abandon_hook();
// Installs `hook` on this thread for its scope and puts the previous one back.
class ScopedAbandonHook {
public:
    explicit ScopedAbandonHook(std::optional<AbandonHook> hook);
    ~ScopedAbandonHook();
    ScopedAbandonHook(const ScopedAbandonHook&) = delete;
    ScopedAbandonHook& operator=(const ScopedAbandonHook&) = delete;

private:
    std::optional<AbandonHook> previous_;
};

// The error of a read abandoned through the hook: kind Cancelled, "read abandoned while the file
// was not answering". Loops that retry reads must pass it on, never retry it.
Error abandoned_error();
bool is_abandoned(const Error& error);

class ResilientFile final : public MediaReader {
public:
    // Opens `path` through `opener` and registers its stamp in `entry`; the open error otherwise.
    static Result<ResilientFile> open(const std::filesystem::path& path, std::shared_ptr<SharedFileEntry> entry,
                                      std::shared_ptr<const FileOpener> opener);
    ResilientFile(ResilientFile&&) noexcept;
    ResilientFile& operator=(ResilientFile&&) noexcept;
    ~ResilientFile() override;

    // Reads at the position and advances it; 0 at or past the end. See the header comment for
    // what a failure does with and without a hook.
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    // Moves the position only; never reads, waits or retries. "seek before the start of the file".
    Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override;

    std::uint64_t position() const { return position_; }
    void set_position(std::uint64_t position) { position_ = position; }
    const std::filesystem::path& path() const { return path_; }
    const std::shared_ptr<SharedFileEntry>& entry() const { return entry_; }
    bool is_reading() const { return stamp_->load() != 0; }

    // First pause after a failure, longest pause, wait slice, failures in one call before a reopen.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{100};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{1000};
    static constexpr std::chrono::milliseconds kWaitSlice{25};
    static constexpr std::uint32_t kFailuresBeforeReopen = 3;

private:
    using ReopenResult = Result<std::unique_ptr<ReadAt>>;
    ResilientFile(std::filesystem::path path, std::shared_ptr<const FileOpener> opener, std::unique_ptr<ReadAt> inner,
                  std::shared_ptr<SharedFileEntry> entry);
    void take_reopen_result();
    void start_reopen();
    // Waits out one pause; false when the hook asks to abandon.
    bool pause(std::uint32_t failures, const std::optional<AbandonHook>& hook);
    void finish_call(std::uint64_t start_stamp);

    std::optional<Receiver<ReopenResult>> reopen_result_;
    std::filesystem::path path_;
    std::shared_ptr<const FileOpener> opener_;
    std::unique_ptr<ReadAt> inner_;
    std::shared_ptr<SharedFileEntry> entry_;
    std::shared_ptr<ReadStamp> stamp_;
    std::uint64_t position_ = 0;
    std::uint64_t seen_reopen_requests_ = 0;
    bool is_reopen_wanted_ = false;
};

}  // namespace nuvra::input::resilient_file
