#include "input/resilient_file/resilient_file.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::input::resilient_file {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLog = "nuvra::input::resilient_file";
constexpr std::string_view kAbandoned = "read abandoned while the file was not answering";

thread_local std::optional<AbandonHook> t_hook;

Clock::time_point reference_instant() {
    static const Clock::time_point reference = Clock::now();
    return reference;
}

bool asks_to_abandon(const std::optional<AbandonHook>& hook) { return hook && hook->ask && hook->ask(hook->opaque) != 0; }

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::weak_ptr<SharedFileEntry>>> entries;
};

}  // namespace

std::uint64_t stamp_now() {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - reference_instant()).count();
    const auto value = static_cast<std::uint64_t>(std::max<std::int64_t>(since, 0));
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

namespace {

Registry& registry_of_process() {
    static Registry registry;
    return registry;
}

// Compared component by component: the kind and number of separators, and a trailing one, do
// not matter.
fs::path registry_key(const fs::path& key) {
    fs::path normal = key.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

std::shared_ptr<SharedFileEntry> find_shared_file(const fs::path& path) {
    Registry& registry = registry_of_process();
    std::lock_guard lock(registry.mutex);
    for (fs::path at = registry_key(path);; at = at.parent_path()) {
        for (auto& [key, weak] : registry.entries)
            if (key == at)
                if (auto live = weak.lock()) return live;
        if (!at.has_relative_path() || at.parent_path() == at) return nullptr;
    }
}

std::shared_ptr<SharedFileEntry> open_shared_file(const fs::path& key) {
    Registry& registry = registry_of_process();
    fs::path normal = registry_key(key);
    std::lock_guard lock(registry.mutex);
    for (auto& [path, weak] : registry.entries) {
        if (path != normal) continue;
        if (auto live = weak.lock()) return live;
        break;
    }
    std::erase_if(registry.entries, [](const auto& e) { return e.second.expired(); });
    auto entry = std::make_shared<SharedFileEntry>();
    registry.entries.emplace_back(std::move(normal), entry);
    return entry;
}

Result<std::unique_ptr<ReadAt>> open_plain_file_reader(const fs::path& path) {
    auto file = archive::PlainFileReadAt::open(path);
    if (!file) return std::unexpected(file.error());
    return std::unique_ptr<ReadAt>(std::move(*file));
}

std::shared_ptr<const FileOpener> plain_file_opener() {
    static const auto opener = std::make_shared<const FileOpener>(open_plain_file_reader);
    return opener;
}

std::optional<AbandonHook> read_abandon_hook() { return t_hook; }

ScopedAbandonHook::ScopedAbandonHook(std::optional<AbandonHook> hook) : previous_(t_hook) { t_hook = hook; }
ScopedAbandonHook::~ScopedAbandonHook() { t_hook = previous_; }

Error abandoned_error() { return Error(ErrorKind::Cancelled, std::string(kAbandoned)); }
bool is_abandoned(const Error& error) { return error.kind == ErrorKind::Cancelled && error.message == kAbandoned; }

Result<ResilientFile> ResilientFile::open(const fs::path& path, std::shared_ptr<SharedFileEntry> entry,
                                          std::shared_ptr<const FileOpener> opener) {
    auto inner = (*opener)(path);
    if (!inner) return std::unexpected(inner.error());
    return ResilientFile(path, std::move(opener), std::move(*inner), std::move(entry));
}

ResilientFile::ResilientFile(fs::path path, std::shared_ptr<const FileOpener> opener, std::unique_ptr<ReadAt> inner,
                             std::shared_ptr<SharedFileEntry> entry)
    : path_(std::move(path)),
      opener_(std::move(opener)),
      inner_(std::move(inner)),
      entry_(std::move(entry)),
      stamp_(std::make_shared<ReadStamp>(0)) {
    {
        std::lock_guard lock(entry_->mutex);
        std::erase_if(entry_->stamps, [](const auto& s) { return s.expired(); });
        entry_->stamps.push_back(stamp_);
    }
    seen_reopen_requests_ = entry_->reopen_requests.load();
}

ResilientFile::ResilientFile(ResilientFile&&) noexcept = default;
ResilientFile& ResilientFile::operator=(ResilientFile&&) noexcept = default;
ResilientFile::~ResilientFile() = default;

void ResilientFile::take_reopen_result() {
    auto result = reopen_result_->try_receive();
    if (!result) return;  // nothing yet
    reopen_result_.reset();
    if (!*result) {
        NUVRA_LOG_DEBUG(kLog, "resilient-file: reopening {} failed: {}", path_.string(), result->error().text());
        return;
    }
    inner_ = std::move(**result);
    is_reopen_wanted_ = false;
    entry_->reopens.fetch_add(1);
    NUVRA_LOG_INFO(kLog, "resilient-file: reopened {}, reading on at byte {}", path_.string(), position_);
}

void ResilientFile::start_reopen() {
    auto [sender, receiver] = make_channel<ReopenResult>(1);
    auto started = NamedThread::start(
        "resilient-file reopen",
        [sender = std::move(sender), path = path_, opener = opener_]() mutable { sender.send((*opener)(path)); });
    if (!started) {
        NUVRA_LOG_DEBUG(kLog, "resilient-file: could not start a reopen: {}", started.error().text());
        return;
    }
    started->detach();
    reopen_result_.emplace(std::move(receiver));
}

bool ResilientFile::pause(std::uint32_t failures, const std::optional<AbandonHook>& hook) {
    const auto doubled = kFirstRetryDelay * (std::int64_t{1} << std::min<std::uint32_t>(failures - 1, 16));
    const auto delay = std::min<std::chrono::milliseconds>(doubled, kLongestRetryDelay);
    const auto deadline = Clock::now() + delay;
    if (asks_to_abandon(hook)) return false;
    while (Clock::now() < deadline && entry_->reopen_requests.load() == seen_reopen_requests_) {
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), kWaitSlice));
        if (asks_to_abandon(hook)) return false;
    }
    return true;
}

void ResilientFile::finish_call(std::uint64_t start_stamp) {
    stamp_->store(0);
    const std::uint64_t now = stamp_now();
    const std::uint64_t took = now > start_stamp ? now - start_stamp : 0;
    std::uint64_t longest = entry_->longest_read_us.load();
    while (took > longest && !entry_->longest_read_us.compare_exchange_weak(longest, took)) {
    }
}

Result<std::size_t> ResilientFile::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    const std::uint64_t start = stamp_now();
    stamp_->store(start);
    const auto call_began = Clock::now();
    const std::optional<AbandonHook> hook = read_abandon_hook();
    std::uint32_t failures = 0;
    bool has_asked_reopen = false;
    auto done = [&](Result<std::size_t> result) {
        finish_call(start);
        return result;
    };
    while (true) {
        if (const std::uint64_t requests = entry_->reopen_requests.load(); requests != seen_reopen_requests_) {
            seen_reopen_requests_ = requests;
            is_reopen_wanted_ = true;
        }
        if (reopen_result_) {
            take_reopen_result();
        } else if (is_reopen_wanted_) {
            start_reopen();
        }
        auto got = inner_->read_at(position_, buffer);
        if (got) {
            position_ += *got;
            if (failures > 0) {
                const float seconds = std::chrono::duration<float>(Clock::now() - call_began).count();
                NUVRA_LOG_INFO(kLog, "resilient-file: {} answers again after {:.1f} s and {} failed reads",
                               path_.string(), seconds, failures);
            }
            return done(*got);
        }
        if (!hook) return done(std::unexpected(got.error()));
        ++failures;
        entry_->failed_reads.fetch_add(1);
        if (failures == 1) {
            NUVRA_LOG_WARN(kLog, "resilient-file: read of {} failed at byte {}: {}; retrying until it answers",
                           path_.string(), position_, got.error().text());
        }
        if (asks_to_abandon(hook)) return done(std::unexpected(abandoned_error()));
        if (!has_asked_reopen && failures >= kFailuresBeforeReopen) {
            is_reopen_wanted_ = true;
            has_asked_reopen = true;
        }
        if (!pause(failures, hook)) return done(std::unexpected(abandoned_error()));
    }
}

Result<std::uint64_t> ResilientFile::seek(SeekOrigin origin, std::int64_t offset) {
    auto position = archive::seek_target(origin, offset, position_, [&] { return inner_->len(); },
                                         "seek before the start of the file");
    if (position) position_ = *position;
    return position;
}

Result<std::uint64_t> ResilientFile::stream_len() { return inner_->len(); }

}  // namespace nuvra::input::resilient_file
