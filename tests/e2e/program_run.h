// Running the real program in e2e tests: private folders for every run (profile, XDG folders,
// runtime folder) and its standard error captured in a file that tests read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace nuvra::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Private folders for the program, so that runs never touch the user's folders or each other.
struct ProgramFolders {
    TempDir root;
    fs::path profile = root.path() / "profile", config = root.path() / "config", data = root.path() / "data",
             runtime = root.path() / "runtime", temp = root.path() / "tmp";
    ProgramFolders() {
        for (const auto& folder : {profile, config, data, runtime, temp}) fs::create_directories(folder);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    std::vector<std::string> env(const std::string& display = "", const std::string& log_filter = "info") const {
        std::vector<std::string> variables{
            "NUVRA_PROFILE_DIR=" + profile.string(), "XDG_CONFIG_HOME=" + config.string(),
            "XDG_DATA_HOME=" + data.string(),        "XDG_RUNTIME_DIR=" + runtime.string(),
            // A private temporary folder: the program skips the link-handler registration
            // when it runs from inside the temporary folder, as a checkout under /tmp does.
            "TMPDIR=" + temp.string(),
            "DISPLAY=" + display,                    "SDL_VIDEODRIVER=x11",
            "NUVRA_LOG=" + log_filter,
            // Runs never reach the internet (a flat video with 2D-to-3D on would fetch its depth
            // model): every address but the loopback goes through a proxy that refuses at once.
            "https_proxy=http://127.0.0.1:9", "http_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9",
            "ALL_PROXY=http://127.0.0.1:9", "no_proxy=127.0.0.1,localhost", "NO_PROXY=127.0.0.1,localhost"};
        // A sanitizer build's program reads the same options (leak suppressions) as its tests.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
        return variables;
    }
};

// The program with its standard error going to `log`.
inline std::unique_ptr<ChildProcess> start_logged(const std::vector<std::string>& args, std::vector<std::string> env,
                                           const fs::path& log) {
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);  // the child inherits this as its standard error
    auto child = std::make_unique<ChildProcess>(NUVRA_BINARY, args, std::move(env));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    return child;
}

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool wait_for_text(const fs::path& log, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_text(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A flat clip of one colour, 640 x 360, 60 s, without sound, made in `folder`.
inline fs::path make_flat_clip(const fs::path& folder, const std::string& name, const std::string& colour) {
    const fs::path path = folder / name;
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=" + colour + ":s=640x360:r=25", "-t", "60", "-pix_fmt", "yuv420p",
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "250", path.string()}));
    return path;
}

// The program on a screen of its own with private folders and its log: what every run of a
// playing window shares. Tests derive their runs from it and call start() in their constructor.
struct WindowedRun {
    static constexpr const char* kWindowTitle = "Nuvra Media Player";
    XvfbSession x{1280, 720};
    ProgramFolders folders;
    fs::path log = folders.root.path() / "nuvra.log";
    std::unique_ptr<ChildProcess> nuvra;
    std::optional<WindowInfo> window;

    // Writes settings.json, starts the program with `args` (and `extra_env` beside its own
    // environment) and waits for its window.
    void start(const std::string& settings, const std::vector<std::string>& args, const std::string& log_filter = "info",
               const std::vector<std::string>& extra_env = {}) {
        std::ofstream(folders.profile / "settings.json") << settings;
        std::vector<std::string> env = folders.env(x.display_name(), log_filter);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        nuvra = start_logged(args, std::move(env), log);
        window = x.wait_for_window(kWindowTitle, 30s);
    }
    // Polls until the screen point has a colour that `matches` accepts.
    template <class Match>
    bool wait_for_screen(int sx, int sy, Match matches, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!matches(x.screenshot().at(sx, sy))) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
};

// Runs a shell command line on the display (xdotool and friends) and returns its output.
inline std::string run_on(const XvfbSession& x, const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(("DISPLAY=" + x.display_name() + " " + command).c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
        pclose(pipe);
    }
    return output;
}

}  // namespace nuvra::test
