// Stands in for the program in the failure-path process tests. Its first argument picks a
// scenario; with "--nuvra-fatal-report" it is the report child, either the real one or (when
// NUVRA_TEST_REPORT_CAPTURE names a file) one that only keeps what it received.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/result.h"
#include "gpu/device.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/report_child.h"
#include "native/fatal_error/stalled_start.h"
#include "platform/sysinfo/sysinfo.h"

namespace fe = nuvra::native::fatal_error;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A report child that writes its standard input to a file and behaves as told.
int capture_report_child(const std::string& file) {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::ofstream(file, std::ios::binary) << input;
    const std::string behaviour = env("NUVRA_TEST_REPORT_BEHAVIOUR");
    if (behaviour == "exit") return 1;
    if (behaviour == "slow") std::this_thread::sleep_for(std::chrono::seconds(30));
    std::fputs(behaviour == "wrong-byte" ? "0" : "1", stdout);
    std::fflush(stdout);
    return 0;
}

// A render loop that fails on its first frame, as the render thread reports it.
int render_error() {
    for (int i = 1; i <= 12; ++i) NUVRA_LOG_INFO("nuvra::render", "frame {} presented", i);
    std::thread render([] {
        const nuvra::Result<void> loop = nuvra::fail("swapchain lost and could not be rebuilt");
        if (!loop) fe::report_fatal_error("render loop failed: " + loop.error().text());
    });
    render.join();
    return fe::fatal_error_reported() ? 1 : 0;  // not reached without a window: the path ends the process
}

// Left out of the undefined-behaviour sanitizer's checks: the fault itself is what is tested.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int read_through(volatile int* pointer) { return *pointer; }

int null_dereference() {
    fe::set_fatal_machine_summary("Machine: probe machine\n");
    NUVRA_LOG_INFO("nuvra::render", "about to crash");
    return read_through(nullptr);
}

class PickingNotice : public fe::StallNotice {
public:
    std::optional<std::size_t> show(const fe::StallNoticeContent& content) override {
        std::ofstream out(env("NUVRA_TEST_NOTICE_FILE"));
        out << content.body << "\n";
        for (const auto& button : content.buttons) out << button << "\n";
        return std::stoul(env("NUVRA_TEST_STALL_PICK"));
    }
};

int stalled_start() {
    std::vector<std::string> names;
    if (auto instance = nuvra::gpu::Instance::create())
        for (const auto& adapter : instance->adapters()) names.push_back(adapter.info().name);
    names.push_back("Fake Adapter B");
    fe::set_stall_adapters(names.front(), names);
    fe::StallWatchdogOptions options{
        .timeout = std::chrono::milliseconds(std::stoi(env("NUVRA_TEST_STALL_TIMEOUT_MS"))),
        .restart_arguments = [] { return std::vector<std::string>{"restarted", "--fullscreen"}; },
    };
    if (!env("NUVRA_TEST_STALL_PICK").empty()) options.notice = std::make_shared<PickingNotice>();
    auto watchdog = fe::StallWatchdog::start(std::move(options));
    if (!watchdog) return 3;
    std::this_thread::sleep_for(std::chrono::seconds(60));  // the GPU never answers
    return 4;
}

int restarted(int argc, char** argv) {
    std::ofstream out(env("NUVRA_TEST_RESTART_FILE"));
    const auto& request = fe::restart_request_from_env();
    out << env("NUVRA_RESTART_ON_ADAPTER") << "\n" << (request ? request->adapter : "<none>") << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "relaunch=" << env("NUVRA_RELAUNCH") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == fe::kFatalReportSwitch) {
        const std::string capture = env("NUVRA_TEST_REPORT_CAPTURE");
        return capture.empty() ? fe::run_fatal_report_child_main(args) : capture_report_child(capture);
    }
    fe::install_fatal_hooks();
    nuvra::log::init_logging();
    const std::string scenario = args.empty() ? "" : args[0];
    if (scenario == "render-error") return render_error();
    if (scenario == "null-dereference") return null_dereference();
    if (scenario == "stalled-start") return stalled_start();
    if (scenario == "restarted") return restarted(argc, argv);
    return 2;
}
