// Model downloads: one background thread per download copies a model file from its download
// locations into the model folder and puts it under its name only after its SHA-256 matched the
// catalogue. Bytes already fetched stay in a partial file named after the digest
// ("<id>.<first 8 digest digits>.onnx.part"), so a later run, in this process or another, resumes
// where the last one stopped; a lock on "<partial>.lock" makes a second running copy wait for the
// first instead of fetching the same file. Only https locations are fetched (plain http only from
// this machine's loopback addresses), with TLS verification; nothing downloaded is run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "depth/catalogue/depth_models.h"
#include "depth/error.h"

namespace nuvra::depth {

// Set by the starter from its own thread at any time.
struct DownloadControl {
    std::atomic<bool> pause{false};    // stop as soon as possible; the partial stays for a later run
    std::atomic<bool> restart{false};  // throw away the bytes fetched so far; the download clears it
};

enum class DownloadPhase : std::uint32_t {
    Starting = 0,                 // an attempt is about to be made
    Transferring = 1,             // body bytes are arriving
    Retrying = 2,                 // the last attempt brought nothing; waiting 2 s
    Verifying = 3,                // hashing the file before it is put in place
    WaitingForOtherInstance = 4,  // another running copy holds the partial's lock
    Paused = 5,                   // written by the starter only, never by the download
};

// One progress snapshot.
struct DownloadProgress {
    std::optional<std::uint64_t> total;  // expected file size in bytes
    DownloadPhase phase = DownloadPhase::Starting;
    std::uint32_t detail = 0;            // for Retrying: attempts in a row without a byte
    std::chrono::nanoseconds elapsed{};  // the download's time, earlier runs included
    std::chrono::steady_clock::time_point at;
    std::string_view model;              // model id
    std::string url;                     // the current location (waiting: the first one)
    std::uint64_t bytes = 0;             // bytes present (waiting: the partial's size on disk)
    std::uint64_t resumed_from = 0;      // where this run found the partial (0 after a restart)
    float speed = 0;                     // smoothed bytes per second (0 while waiting)
};

// Where a download reports its progress; called on the download thread, at most about ten times
// a second while bytes arrive.
class DownloadProgressSink {
public:
    virtual ~DownloadProgressSink() = default;
    virtual void publish(const DownloadProgress& progress) = 0;
};

// The last snapshot of the depth model's download, read by the UI and the depth worker.
class ModelDownloadStatus {
public:
    void store(const DownloadProgress& progress);
    void clear();
    std::optional<DownloadProgress> read() const;

private:
    mutable std::mutex mutex_;  // leaf lock: one copy in or out
    std::optional<DownloadProgress> progress_;
};

// The depth worker's sink: every snapshot goes to the shared status.
class DepthDownloadSink final : public DownloadProgressSink {
public:
    explicit DepthDownloadSink(std::shared_ptr<ModelDownloadStatus> status) : status_(std::move(status)) {}
    void publish(const DownloadProgress& progress) override { status_->store(progress); }

private:
    std::shared_ptr<ModelDownloadStatus> status_;
};

struct DownloadOutcome {
    enum class Kind : std::uint8_t { Complete, Paused, Failed };
    Kind kind = Kind::Failed;
    std::filesystem::path path;       // Complete: the model file
    std::optional<DepthError> error;  // Failed: why
};

struct DownloadRequest {
    const catalogue::ModelFile* model = nullptr;
    std::filesystem::path destination;  // "<models folder>/<id>.onnx"; the folder must exist
    std::shared_ptr<DownloadControl> control = std::make_shared<DownloadControl>();
    std::chrono::nanoseconds base_elapsed{};  // time spent on this download in earlier runs
    bool discard_partial = false;             // start at byte 0
    Sender<DownloadOutcome> outcome{nullptr};  // exactly one outcome is sent
    std::unique_ptr<DownloadProgressSink> sink;
};

// The body of one download: runs to its end on the calling thread and sends one outcome.
void run_model_download(DownloadRequest request);

// Runs `run_model_download` on a new unnamed thread that runs on alone. The error is the
// system's reason when no thread could start (the request is then dropped).
Result<void> start_model_download(DownloadRequest request);

// "1023 KB", "1.0 MB", "1.00 GB" (units of 1024).
std::string format_download_size(std::uint64_t bytes);

}  // namespace nuvra::depth
