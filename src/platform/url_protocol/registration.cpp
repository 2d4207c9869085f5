#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "core/fd.h"
#include "core/replace_file.h"
#include "core/result.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "platform/url_protocol/url_protocol.h"

extern char** environ;

namespace nuvra::platform::url_protocol {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "nuvra::protocol";
constexpr const char* kModuleTarget = "nuvra::platform::url_protocol";
constexpr auto kToolTimeout = std::chrono::seconds(10);
// A handler's .desktop file is a few hundred bytes; a larger file at the name is not read.
constexpr std::size_t kMaxDesktopFileBytes = 1u << 20;

std::optional<fs::path> absolute_env_folder(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return fs::path(value);
    return std::nullopt;
}

// True when `path` lies inside `folder`, compared by whole components.
bool is_inside(const fs::path& path, const fs::path& folder) {
    const fs::path inner = path.lexically_normal(), outer = folder.lexically_normal();
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty()) continue;  // the empty last component of a trailing '/'
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

std::string desktop_file_text(const std::string& command) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Nuvra\n"
        "Comment=Opens nuvra:// links\n"
        "Exec={}\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "MimeType={};\n",
        command, kSchemeMimeType);
}

// Replaces `file` with `text` through a new file in the same folder, so that a reader never sees
// half a file and a link at the name is replaced, not followed.
Result<void> write_file_atomically(const fs::path& file, std::string_view text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(ErrorKind::Io, fmt::format("creating {}: {}", file.parent_path().string(), ec.message()));
    auto replaced = replace_file(file, text, {.mode = 0644});
    if (replaced) return {};
    const ReplaceError& failure = replaced.error();
    if (failure.step == ReplaceStep::Create && failure.temporary.empty())
        return fail(ErrorKind::Io, fmt::format("creating {}.XXXXXX: {}", file.string(), failure.error.text()));
    return fail(ErrorKind::Io, fmt::format("writing {}: {}", file.string(), failure.error.text()));
}

std::optional<fs::path> find_in_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder[0] != '/') continue;
        const fs::path candidate = fs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs `program` with `args` (no shell), its output discarded; waits at most kToolTimeout.
Result<void> run_tool(const fs::path& program, std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(ErrorKind::Io, fmt::format("starting {} failed: {}", name, std::strerror(rc)));
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return fail(ErrorKind::TimedOut, fmt::format("{} did not finish in time", name));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(ErrorKind::Io, fmt::format("{} ended with status {}", name, status));
    return {};
}

Result<void> write_registration(const fs::path& desktop_file, const std::string& command) {
    if (auto written = write_file_atomically(desktop_file, desktop_file_text(command)); !written) return written;
    const auto xdg_mime = find_in_path("xdg-mime");
    if (!xdg_mime) {
        NUVRA_LOG_DEBUG(kLogTarget, "xdg-mime not found; the handler is known by its .desktop file alone");
        return {};
    }
    return run_tool(*xdg_mime, {"default", std::string(kDesktopFileName), std::string(kSchemeMimeType)});
}

}  // namespace

RegistrationPaths current_registration_paths() {
    RegistrationPaths paths;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) paths.executable = exe;
    paths.temp_folder = absolute_env_folder("TMPDIR").value_or(fs::path("/tmp"));
    if (auto data = absolute_env_folder("XDG_DATA_HOME")) paths.applications = *data / "applications";
    else if (auto home = absolute_env_folder("HOME")) paths.applications = *home / ".local/share/applications";
    return paths;
}

std::optional<std::string> handler_command(const fs::path& executable) {
    const std::string text = executable.string();
    if (!utf8::is_valid(text)) return std::nullopt;
    // Two levels of escaping: the quoted argument escapes " ` $ \ with a backslash, and the
    // desktop-entry string then doubles every backslash. A literal % is written %%.
    std::string quoted = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '\\') quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$') quoted += "\\\\" + std::string(1, c);
        else if (c == '%') quoted += "%%";
        else quoted += c;
    }
    quoted += "\" %u";
    return quoted;
}

std::optional<std::string> read_handler_command(const fs::path& desktop_file) {
    const auto text = read_regular_file(desktop_file, kMaxDesktopFileBytes);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    bool in_entry = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with("[")) in_entry = line == "[Desktop Entry]";
        else if (in_entry && line.starts_with("Exec=")) return std::string(line.substr(5));
    }
    return std::nullopt;
}

void register_url_protocol() { register_url_protocol(current_registration_paths()); }

void register_url_protocol(const RegistrationPaths& paths) {
    const std::optional<std::string> command = paths.executable ? handler_command(*paths.executable) : std::nullopt;
    if (!command || !paths.applications) {
        NUVRA_LOG_WARN(kModuleTarget, "nuvra:// protocol: could not resolve current exe path - skipping registration");
        return;
    }
    if (paths.temp_folder && is_inside(*paths.executable, *paths.temp_folder)) {
        NUVRA_LOG_INFO(kLogTarget,
                       "nuvra:// handler registration skipped - exe is running from a temp directory (portable launch)");
        return;
    }
    const fs::path desktop_file = *paths.applications / kDesktopFileName;
    const auto current = read_handler_command(desktop_file);
    const std::string exe = paths.executable->string();
    if (current == command) {
        NUVRA_LOG_DEBUG(kLogTarget, "nuvra:// handler already points at {}; skipping rewrite", exe);
        return;
    }
    if (current)
        NUVRA_LOG_INFO(kLogTarget, "nuvra:// handler exe path changed (was {}, now {}); rewriting registration",
                       *current, *command);
    else
        NUVRA_LOG_INFO(kLogTarget, "registering nuvra:// protocol handler at {}", exe);
    if (auto done = write_registration(desktop_file, *command); !done)
        NUVRA_LOG_WARN(kLogTarget,
                       "nuvra:// protocol registration failed: {}; the handler will not work until the next launch retries",
                       done.error().text());
}

}  // namespace nuvra::platform::url_protocol
