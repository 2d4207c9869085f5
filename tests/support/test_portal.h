// The desktop portal's file chooser of a test (test_portal.py) on a private session bus: every
// request is answered with the response code, file URI and check box state given here, and what
// the program asked is written to `record`. Needs NUVRA_TEST_PORTAL_SCRIPT, the script's path.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/session_bus.h"
#include "support/spawn.h"

namespace nuvra::test {

class TestPortal {
public:
    TestPortal(const SessionBus& bus, int code, const std::string& uri, const std::string& subfolders,
               const std::filesystem::path& record) {
        pid_ = spawn_silenced({"/usr/bin/python3", NUVRA_TEST_PORTAL_SCRIPT, bus.address(), std::to_string(code), uri,
                               subfolders, record.string()});
        for (int i = 0; i < 500 && !ready(bus); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TestPortal() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    TestPortal(const TestPortal&) = delete;
    TestPortal& operator=(const TestPortal&) = delete;

    static bool ready(const SessionBus& bus) {
        auto owned = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              {"org.freedesktop.portal.Desktop"});
        return owned && owned->find("true") != std::string::npos;
    }

private:
    pid_t pid_ = -1;
};

// A file: URI of an absolute path (blanks escaped, which is all the tests' paths need).
inline std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const char c : path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

}  // namespace nuvra::test
