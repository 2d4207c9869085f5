// A private PulseAudio server for one test program: started with its own runtime, state and home
// folders and two null sinks ("nuvra_a" described "Nuvra A", "nuvra_b" described "Nuvra B", both
// 48 kHz float stereo), and this process's environment pointed at it. Stopped at exit.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"
#include "support/temp_dir.h"

namespace nuvra::test {

// Runs a program with an argument list; its standard output as text ("" when it failed).
inline std::string run_capture(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& arg : args) command += "'" + arg + "' ";
    std::string out;
    if (FILE* pipe = popen((command + "2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

class PulseServer {
public:
    static PulseServer& get() {
        static PulseServer server;
        return server;
    }
    bool is_running() const { return is_running_; }
    std::string pactl(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"pactl"};
        all.insert(all.end(), args.begin(), args.end());
        return run_capture(all);
    }
    // The sink index that the first playback stream plays on; -1 when none plays.
    int sink_of_first_input() const {
        const std::string list = pactl({"list", "short", "sink-inputs"});
        int index = -1, sink = -1;
        return std::sscanf(list.c_str(), "%d %d", &index, &sink) == 2 ? sink : -1;
    }
    int sink_index(const std::string& name) const {
        const std::string list = pactl({"list", "short", "sinks"});
        int index = -1;
        char found[128];
        for (const char* line = list.c_str(); line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr) {
            if (std::sscanf(line, "%d %127s", &index, found) == 2 && name == found) return index;
        }
        return -1;
    }

private:
    PulseServer() {
        const auto root = dir_.path();
        for (const char* sub : {"runtime", "state", "home"}) std::filesystem::create_directories(root / sub);
        const std::string config = (root / "server.pa").string();
        std::ofstream(config) << "load-module module-native-protocol-unix\n"
                                 "load-module module-null-sink sink_name=nuvra_a rate=48000 format=float32le channels=2 "
                                 "sink_properties='device.description=\"Nuvra A\"'\n"
                                 "load-module module-null-sink sink_name=nuvra_b rate=48000 format=float32le channels=2 "
                                 "sink_properties='device.description=\"Nuvra B\"'\n"
                                 "set-default-sink nuvra_a\n";
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (root / "runtime" / "pulse").c_str(), 1);
        setenv("PULSE_STATE_PATH", (root / "state").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + (root / "runtime" / "pulse" / "native").string()).c_str(), 1);
        std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "-F", config, "--log-target=stderr", "--log-level=error"};
        pid_ = spawn_silenced(std::move(args));
        if (pid_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pactl({"list", "short", "sinks"}).find("nuvra_b") != std::string::npos) {
                is_running_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PulseServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    TempDir dir_;
    pid_t pid_ = -1;
    bool is_running_ = false;
};

}  // namespace nuvra::test
