#include "depth/download/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/lock_file.h"
#include "core/thread.h"
#include "depth/download/internal/transfer.h"
#include "logging/logging.h"

namespace nuvra::depth {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using catalogue::ModelFile;
using namespace download;

namespace {

constexpr const char* kLog = "nuvra::depth::download";
constexpr auto kLockPoll = std::chrono::milliseconds(500);
constexpr auto kRetryWait = std::chrono::seconds(2);
constexpr int kAttemptsWithoutBytes = 3;

std::string location(const ModelFile& model, std::size_t attempt) {
    if (model.locations.empty()) return {};
    return std::string(model.locations[attempt % model.locations.size()]);
}

std::uint64_t size_on_disk(const fs::path& file) {
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Smoothed transfer speed: an exponential moving average, 0.2 for the newest interval.
struct SpeedEstimate {
    Clock::time_point last_sample;
    std::uint64_t last_bytes = 0;
    float speed = 0;

    void update(std::uint64_t bytes, Clock::time_point now) {
        const float seconds = std::chrono::duration<float>(now - last_sample).count();
        if (seconds <= 0) return;
        const std::uint64_t delta = bytes >= last_bytes ? bytes - last_bytes : 0;
        const float instant = static_cast<float>(delta) / seconds;
        speed = speed == 0 ? instant : 0.8f * speed + 0.2f * instant;
        last_sample = now;
        last_bytes = bytes;
    }
};

// One run of a download, from the lock to the outcome.
class DownloadRun {
public:
    explicit DownloadRun(DownloadRequest& request)
        : request_(request), model_(*request.model), partial_path_(partial_path(request.destination, model_)) {}

    DownloadOutcome run();

private:
    // Waits while another copy holds the lock. Returns an outcome when the run ends there.
    std::optional<DownloadOutcome> take_lock();
    std::optional<DownloadOutcome> finished_elsewhere();
    DownloadOutcome transfer(PartialDownload& partial);

    bool is_paused() const { return request_.control->pause.load(); }
    void publish_waiting(DownloadPhase phase);
    void publish(DownloadPhase phase, std::uint64_t bytes, std::uint32_t detail = 0);

    DownloadRequest& request_;
    const ModelFile& model_;
    fs::path partial_path_;
    Clock::time_point thread_start_ = Clock::now();
    Clock::time_point run_start_ = thread_start_;  // reset by a restart from zero
    std::chrono::nanoseconds base_elapsed_ = request_.base_elapsed;
    std::optional<LockFile> lock_;
    std::optional<std::uint64_t> expected_;
    std::uint64_t resumed_from_ = 0;
    SpeedEstimate speed_;
    std::string url_;
};

void DownloadRun::publish_waiting(DownloadPhase phase) {
    if (!request_.sink) return;
    request_.sink->publish({.total = model_.size_bytes,
                            .phase = phase,
                            .elapsed = Clock::now() - thread_start_,
                            .at = Clock::now(),
                            .model = model_.id,
                            .url = location(model_, 0),
                            .bytes = size_on_disk(partial_path_)});
}

void DownloadRun::publish(DownloadPhase phase, std::uint64_t bytes, std::uint32_t detail) {
    if (!request_.sink) return;
    const auto now = Clock::now();
    request_.sink->publish({.total = expected_,
                            .phase = phase,
                            .detail = detail,
                            .elapsed = base_elapsed_ + (now - run_start_),
                            .at = now,
                            .model = model_.id,
                            .url = url_,
                            .bytes = bytes,
                            .resumed_from = resumed_from_,
                            .speed = speed_.speed});
}

std::optional<DownloadOutcome> DownloadRun::finished_elsewhere() {
    struct stat info{};
    if (::lstat(request_.destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    publish_waiting(DownloadPhase::Verifying);
    const auto digest = sha256_file_hex(request_.destination);
    if (!digest || model_.sha256.empty() || *digest != model_.sha256) return std::nullopt;
    NUVRA_LOG_INFO_F(kLog, ({{"model", model_.id}}), "another Nuvra instance finished this model download");
    lock_.reset();
    return DownloadOutcome{.kind = DownloadOutcome::Kind::Complete, .path = request_.destination};
}

std::optional<DownloadOutcome> DownloadRun::take_lock() {
    const fs::path lock_path = partial_path_.string() + ".lock";
    const auto try_lock = [&]() -> Result<bool> {
        auto file = LockFile::open(lock_path);
        if (!file) return std::unexpected(file.error());
        auto taken = file->try_lock(LockMode::Exclusive);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) lock_ = std::move(*file);
        return *taken;
    };
    const auto without_lock = [&](const Error& error) {
        NUVRA_LOG_WARN_F(kLog, ({{"path", partial_path_.string()}, {"error", error.text()}}),
                         "could not lock the partial download; transferring without it");
    };
    auto taken = try_lock();
    if (!taken) {
        without_lock(taken.error());
        return std::nullopt;
    }
    if (*taken) return std::nullopt;
    // Another running copy fetches this revision: wait for it, showing its partial grow.
    for (;;) {
        if (is_paused()) return DownloadOutcome{.kind = DownloadOutcome::Kind::Paused};
        publish_waiting(DownloadPhase::WaitingForOtherInstance);
        std::this_thread::sleep_for(kLockPoll);
        taken = try_lock();
        if (!taken) {
            without_lock(taken.error());
            return std::nullopt;
        }
        if (*taken) return finished_elsewhere();
    }
}

DownloadOutcome DownloadRun::transfer(PartialDownload& partial) {
    expected_ = model_.size_bytes;
    speed_ = {Clock::now(), partial.offset, 0};
    HttpClient client;
    int failures = 0;
    std::size_t attempt = 0;
    const ChunkReport on_chunk = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
        expected_ = total;
        speed_.update(bytes, Clock::now());
        publish(DownloadPhase::Transferring, bytes);
    };
    if (is_paused()) return {.kind = DownloadOutcome::Kind::Paused};
    for (;;) {
        if (request_.control->restart.exchange(false)) {
            if (auto reset = reset_partial_download(partial); !reset) return {.error = reset.error()};
            expected_ = model_.size_bytes;
            resumed_from_ = 0;
            base_elapsed_ = {};
            run_start_ = Clock::now();
            speed_ = {run_start_, 0, 0};
            failures = 0;
            NUVRA_LOG_INFO_F(kLog, ({{"model", model_.id}}), "model download restarted from zero");
        }
        if (expected_ && partial.offset >= *expected_) break;
        // Retrying cannot help a model without an address; say so once instead of three times.
        if (model_.locations.empty()) return {.error = DepthError::no_location(model_.id)};
        url_ = location(model_, attempt);
        publish(DownloadPhase::Starting, partial.offset);
        const std::uint64_t before = partial.offset;
        const auto result = http_range_transfer(client, model_, url_, partial, expected_, *request_.control, on_chunk);
        if (result && *result == TransferResult::Complete) break;
        if (result && *result == TransferResult::Paused) return {.kind = DownloadOutcome::Kind::Paused};
        if (!result) {
            if (result.error().kind == DepthErrorKind::Io) return {.error = result.error()};
            NUVRA_LOG_WARN_F(kLog, ({{"model", model_.id}, {"url", url_}, {"error", result.error().text}}),
                             "download attempt failed; retrying");
        }
        if (partial.offset > before) {
            failures = 0;
            if (is_paused()) return {.kind = DownloadOutcome::Kind::Paused};
            continue;
        }
        if (request_.control->restart.load()) {
            if (is_paused()) return {.kind = DownloadOutcome::Kind::Paused};
            continue;
        }
        if (++failures >= kAttemptsWithoutBytes)
            return {.error = DepthError::incomplete(url_, partial.offset, expected_.value_or(0))};
        ++attempt;
        publish(DownloadPhase::Retrying, partial.offset, static_cast<std::uint32_t>(failures));
        std::this_thread::sleep_for(kRetryWait);
        if (is_paused()) return {.kind = DownloadOutcome::Kind::Paused};
    }
    publish(DownloadPhase::Verifying, partial.offset);
    auto finished = finish_model_download(model_, location(model_, attempt), partial, request_.destination, expected_,
                                          resumed_from_);
    if (!finished) return {.error = finished.error()};
    return {.kind = DownloadOutcome::Kind::Complete, .path = *finished};
}

DownloadOutcome DownloadRun::run() {
    if (auto waited = take_lock()) return *waited;
    if (request_.discard_partial) remove_partial_file(partial_path_);
    if (request_.destination.has_parent_path())
        prepare_partial_download(request_.destination.parent_path(), model_.id, partial_path_);
    auto partial = open_partial_download(partial_path_);
    if (!partial) return {.error = partial.error()};
    resumed_from_ = partial->offset;
    if (partial->offset > 0)
        NUVRA_LOG_INFO_F(kLog, ({{"model", model_.id}, {"offset", partial->offset}}),
                         "resuming model download from partial file");
    else
        NUVRA_LOG_INFO(kLog, "downloading {} -> {}", location(model_, 0), request_.destination.string());
    return transfer(*partial);
}

}  // namespace

void ModelDownloadStatus::store(const DownloadProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_ = progress;
}
void ModelDownloadStatus::clear() {
    std::lock_guard lock(mutex_);
    progress_.reset();
}
std::optional<DownloadProgress> ModelDownloadStatus::read() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void run_model_download(DownloadRequest request) {
    DownloadOutcome outcome = DownloadRun(request).run();
    switch (outcome.kind) {
        case DownloadOutcome::Kind::Complete:
            NUVRA_LOG_INFO_F(kLog, ({{"path", outcome.path.string()}}), "model download complete");
            break;
        case DownloadOutcome::Kind::Paused:
            NUVRA_LOG_INFO_F(kLog, ({{"model", request.model->id}}), "model download paused");
            break;
        case DownloadOutcome::Kind::Failed:
            NUVRA_LOG_ERROR_F(kLog, ({{"model", request.model->id}, {"error", outcome.error->text}}),
                              "model download failed");
            break;
    }
    (void)request.outcome.send(std::move(outcome));
}

Result<void> start_model_download(DownloadRequest request) {
    auto thread = NamedThread::start("", [request = std::move(request)]() mutable {
        run_model_download(std::move(request));
    });
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return {};
}

std::string format_download_size(std::uint64_t bytes) {
    const double mebibytes = static_cast<double>(bytes) / 1048576.0;
    if (mebibytes < 1.0) return fmt::format("{} KB", bytes / 1024);
    if (mebibytes < 1024.0) return fmt::format("{:.1f} MB", mebibytes);
    return fmt::format("{:.2f} GB", mebibytes / 1024.0);
}

namespace download {

void remove_partial_file(const fs::path& path) {
    std::error_code error;
    if (!fs::remove(path, error) && error && error != std::errc::no_such_file_or_directory)
        NUVRA_LOG_WARN_F(kLog, ({{"path", path.string()}, {"error", error.message()}}),
                         "could not delete partial download");
}

void prepare_partial_download(const fs::path& folder, std::string_view id, const fs::path& partial) {
    const std::string prefix = std::string(id) + ".";
    const std::string own = partial.filename().string();
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) return;
        const std::string name = entry->path().filename().string();
        const std::string stem = name.ends_with(".lock") ? name.substr(0, name.size() - 5) : name;
        if (name.starts_with(prefix) && stem.size() >= 10 && stem.ends_with(".onnx.part") && stem != own) {
            NUVRA_LOG_INFO_F(kLog, ({{"path", entry->path().string()}}),
                             "discarding a partial download left by an earlier revision of this model");
            remove_partial_file(entry->path());
        }
    }
}

DepthResult<PartialDownload> open_partial_download(const fs::path& partial) {
    Sha256 digest;
    std::uint64_t length = 0;
    if (auto reading = open_fd(partial, O_RDONLY); reading) {
        std::array<std::uint8_t, 65536> block{};
        for (;;) {
            const ssize_t got = ::read(reading->get(), block.data(), block.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                NUVRA_LOG_WARN_F(kLog, ({{"path", partial.string()}, {"error", std::strerror(errno)}}),
                                 "partial download unreadable; starting over");
                remove_partial_file(partial);
                digest = Sha256();
                length = 0;
                break;
            }
            if (got == 0) break;
            digest.update(std::span(block.data(), static_cast<std::size_t>(got)));
            length += static_cast<std::uint64_t>(got);
        }
    } else if (reading.error().kind != ErrorKind::NotFound) {
        NUVRA_LOG_WARN_F(kLog, ({{"path", partial.string()}, {"error", reading.error().text()}}),
                         "partial download unreadable; starting over");
        remove_partial_file(partial);
    }
    auto fd = open_fd(partial, O_WRONLY | O_CREAT, 0644);
    if (!fd) return std::unexpected(DepthError::io("create", partial, fd.error().text()));
    if (::ftruncate(fd->get(), static_cast<off_t>(length)) != 0)
        return std::unexpected(DepthError::io("truncate", partial, std::strerror(errno)));
    if (::lseek(fd->get(), static_cast<off_t>(length), SEEK_SET) < 0)
        return std::unexpected(DepthError::io("seek", partial, std::strerror(errno)));
    return PartialDownload{.path = partial, .digest = std::move(digest), .fd = std::move(*fd), .offset = length};
}

DepthResult<void> reset_partial_download(PartialDownload& partial) {
    if (::ftruncate(partial.fd.get(), 0) != 0)
        return std::unexpected(DepthError::io("truncate", partial.path, std::strerror(errno)));
    if (::lseek(partial.fd.get(), 0, SEEK_SET) < 0)
        return std::unexpected(DepthError::io("seek", partial.path, std::strerror(errno)));
    partial.digest = Sha256();
    partial.offset = 0;
    return {};
}

DepthResult<fs::path> finish_model_download(const ModelFile& model, std::string_view url, PartialDownload& partial,
                                            const fs::path& destination, std::optional<std::uint64_t> expected,
                                            std::uint64_t resumed_from) {
    if (::fsync(partial.fd.get()) != 0)
        return std::unexpected(DepthError::io("sync", partial.path, std::strerror(errno)));
    if (expected && *expected != partial.offset) {
        remove_partial_file(partial.path);
        return std::unexpected(DepthError::incomplete(url, partial.offset, *expected));
    }
    const std::string digest = partial.digest.finish_hex();
    if (model.sha256.empty() || digest != model.sha256) {
        NUVRA_LOG_ERROR_F(kLog,
                          ({{"url", url}, {"expected", model.sha256}, {"got", digest}, {"resumed_from", resumed_from}}),
                          "downloaded model checksum mismatch");
        remove_partial_file(partial.path);
        return std::unexpected(DepthError::checksum(url));
    }
    if (::rename(partial.path.c_str(), destination.c_str()) != 0)
        return std::unexpected(DepthError::io("rename", destination, std::strerror(errno)));
    return destination;
}

}  // namespace download

}  // namespace nuvra::depth
