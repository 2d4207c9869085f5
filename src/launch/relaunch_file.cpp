// The relaunch file on disk, the pending-relaunch slot, and starting and awaiting copies.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "appdata/appdata.h"
#include "core/fd.h"
#include "core/replace_file.h"
#include "core/utf8.h"
#include "launch/relaunch.h"
#include "logging/logging.h"

extern char** environ;

namespace nuvra::launch {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "nuvra::app::relaunch";
constexpr std::string_view kFilePrefix = "nuvra-relaunch-";
constexpr auto kStaleAfter = std::chrono::seconds(60);
// A request holds a list of paths; anything near this size was not written by the program.
constexpr std::size_t kMaxRequestFileBytes = 16u << 20;

std::string system_error_text(int error) { return std::strerror(error); }

Error file_error(std::string_view action, const fs::path& path, int error) {
    return Error(ErrorKind::Io, fmt::format("{} {} failed: {}", action, path.string(), system_error_text(error)));
}

Result<std::string> read_whole_file(const fs::path& file) {
    auto bytes = read_regular_file(file, kMaxRequestFileBytes, O_NOFOLLOW);
    if (!bytes) return fail(ErrorKind::Io, fmt::format("reading {} failed: {}", file.string(), bytes.error().text()));
    return bytes;
}

std::vector<std::string> relaunch_environment(const fs::path& file) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("NUVRA_RELAUNCH=") || text.starts_with("NUVRA_RESTART_ON_ADAPTER=") ||
            text.starts_with("NUVRA_PERF_TEST_GPU="))
            continue;
        env.emplace_back(text);
    }
    env.push_back("NUVRA_RELAUNCH=" + file.string());
    return env;
}

std::optional<RelaunchRequest> read_relaunch_request_from_environment() {
    const char* variable = std::getenv("NUVRA_RELAUNCH");
    if (!variable) return std::nullopt;
    auto request = read_relaunch_file(variable);
    if (!request) {
        NUVRA_LOG_WARN(kLogTarget, "relaunch: {}", request.error().text());
        return std::nullopt;
    }
    return std::move(*request);
}

// The process-wide slot of the relaunch the render loop asked for.
struct PendingSlot {
    std::mutex mutex;  // guards request
    std::optional<RelaunchRequest> request;
};

PendingSlot& pending_slot() {
    static PendingSlot slot;
    return slot;
}

}  // namespace

std::string relaunch_file_name(std::uint32_t pid) { return fmt::format("{}{}.json", kFilePrefix, pid); }

bool is_relaunch_file_name(std::string_view name) {
    return utf8::is_valid(name) && name.size() >= kFilePrefix.size() && name.starts_with(kFilePrefix) &&
           name.ends_with(".json");
}

std::optional<fs::path> relaunch_folder() {
    if (const auto& profile = appdata::profile_dir()) return *profile;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') return fs::path(runtime);
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return temp;
}

void sweep_stale_relaunch_files(const fs::path& folder, std::chrono::system_clock::time_point now) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_relaunch_file_name(it->path().filename().string())) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (now - written > kStaleAfter) remove_relaunch_file(it->path());
    }
}

Result<fs::path> write_relaunch_file(const fs::path& folder, const RelaunchRequest& request) {
    auto text = relaunch_request_to_json(request);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(file_error("creating", folder, ec.value()));
    const fs::path file = folder / relaunch_file_name(request.previous_pid.value_or(0));
    // Owner-only, written to a new file and renamed into place: a link or file someone planted at
    // the name is replaced, never written through.
    if (auto written = replace_file(file, *text, {.mode = 0600}); !written)
        return fail(ErrorKind::Io, fmt::format("writing {} failed: {}", file.string(), written.error().error.text()));
    return file;
}

void remove_relaunch_file(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        NUVRA_LOG_WARN(kLogTarget, "relaunch: removing {} failed: {}", file.string(), system_error_text(errno));
}

Result<RelaunchRequest> read_relaunch_file(const fs::path& file) {
    if (!is_relaunch_file_name(file.filename().string()))
        return fail(ErrorKind::InvalidInput, fmt::format("{} is not a request file; it is left as it is", file.string()));
    auto bytes = read_whole_file(file);
    remove_relaunch_file(file);  // read or not, a request file is used at most once
    if (!bytes) return std::unexpected(bytes.error());
    auto request = relaunch_request_from_json(*bytes);
    if (!request)
        return fail(ErrorKind::InvalidData,
                    fmt::format("the request in {} is unreadable: {}", file.string(), request.error().text()));
    return request;
}

const std::optional<RelaunchRequest>& read_relaunch_request() {
    static const std::optional<RelaunchRequest> request = read_relaunch_request_from_environment();
    return request;
}

void set_pending_relaunch(RelaunchRequest request) {
    std::lock_guard lock(pending_slot().mutex);
    pending_slot().request = std::move(request);
}

std::optional<RelaunchRequest> take_pending_relaunch() {
    std::lock_guard lock(pending_slot().mutex);
    return std::exchange(pending_slot().request, std::nullopt);
}

void clear_pending_relaunch() {
    std::lock_guard lock(pending_slot().mutex);
    pending_slot().request.reset();
}

Result<void> start_relaunched_copy(const fs::path& executable, const fs::path& file) {
    std::vector<std::string> env = relaunch_environment(file);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
    if (rc != 0)
        return fail(ErrorKind::Io, fmt::format("starting {} failed: {}", program, system_error_text(rc)));
    return {};
}

Result<void> relaunch(const RelaunchRequest& pending, const fs::path& executable) {
    const auto folder = relaunch_folder();
    if (!folder) {
        const Error error(ErrorKind::NotFound, "no folder for the relaunch file");
        NUVRA_LOG_ERROR(kLogTarget, "relaunch: the new player did not start: {}", error.text());
        return std::unexpected(error);
    }
    sweep_stale_relaunch_files(*folder, std::chrono::system_clock::now());
    RelaunchRequest request = pending;
    request.previous_pid = static_cast<std::uint32_t>(::getpid());
    auto file = write_relaunch_file(*folder, request);
    Result<void> started = file ? start_relaunched_copy(executable, *file) : std::unexpected(file.error());
    if (!started) {
        NUVRA_LOG_ERROR(kLogTarget, "relaunch: the new player did not start: {}", started.error().text());
        remove_relaunch_file(*folder / relaunch_file_name(*request.previous_pid));
        return started;
    }
    NUVRA_LOG_INFO_F(kLogTarget, ({{"sandboxed", false}}), "relaunch: a new player started");
    return {};
}

void wait_for_process_exit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0 || pid == ::getpid()) return;
    // A pidfd becomes readable when the process ends; older kernels fall back to polling.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process) {
        pollfd watch{process.get(), POLLIN, 0};
        while (::poll(&watch, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {}
        return;
    }
    if (errno == ESRCH) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::kill(pid, 0) == 0 || errno == EPERM) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace nuvra::launch
