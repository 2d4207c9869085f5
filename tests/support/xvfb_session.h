// End-to-end test harness: a private Xvfb display, the real program started on it, screenshots
// and a polite close (WM_DELETE_WINDOW, as a window manager's close button sends).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace nuvra::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Screenshot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row-major
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool save_png(const std::filesystem::path& file) const;
};

struct WindowInfo {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // in root coordinates
};

class XvfbSession {
public:
    // Starts Xvfb on a free display number; check `ok()`.
    explicit XvfbSession(int width = 1600, int height = 900);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& display_name() const { return display_name_; }

    // Polls until a mapped top-level window with this title appears.
    std::optional<WindowInfo> wait_for_window(const std::string& title, std::chrono::milliseconds timeout);
    Screenshot screenshot();
    // Asks the window to close the way a window manager does.
    bool request_close(const WindowInfo& window);

private:
    pid_t xvfb_pid_ = -1;
    std::string display_name_;
    _XDisplay* display_ = nullptr;
};

// A child process with extra environment variables; killed on destruction if still running.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Exit code, or nullopt when it did not exit in time (or died from a signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A folder for artefacts that a person may want to look at after a run (screenshots).
std::filesystem::path test_output_dir();

// A fresh empty folder under the system's temporary folder, removed by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace nuvra::test
