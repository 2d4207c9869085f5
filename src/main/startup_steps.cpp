#include "main/startup_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/core.h>

#include "i18n/i18n.h"
#include "launch/handover.h"
#include "launch/outside_link.h"
#include "launch/relaunch.h"
#include "launch/startup_args.h"
#include "native/shell/render_window.h"
#include "logging/logging.h"
#include "depth/shared_models.h"
#include "platform/machine_install/machine_install.h"
#include "platform/url_protocol/url_protocol.h"
#include "settings/settings.h"

namespace nuvra::main {
namespace fs = std::filesystem;
namespace single_instance = platform::single_instance;

namespace {

constexpr const char* kLogTarget = "nuvra";
constexpr auto kPreviousCopyWait = std::chrono::seconds(10);

// A performance-test run on a chosen graphics device runs beside everything else.
bool is_perf_test_on_chosen_device() { return launch::perf_test_adapter().has_value(); }

// The launch's paths wait for the window, which hands them to the render loop.
void hand_to_file_inbox(std::vector<std::string> paths, bool shuffle) {
    if (paths.empty()) return;
    native::shell::OpenRequest request;
    request.placement = shuffle ? native::shell::OpenPlacement::OpenShuffled : native::shell::OpenPlacement::Open;
    for (std::string& path : paths) request.entries.push_back({std::move(path), true});
    native::shell::park_open_request(std::move(request));
}

std::string translate(std::string_view key) { return i18n::tr(key).str(); }

// A nuvra: link given at launch opens only after the user agrees; its text, unchanged, is then
// the locator opened at start.
std::optional<std::string> confirm_launch_link(const std::string& link) {
    const auto parsed = launch::read_outside_link(link);
    if (!parsed) {
        NUVRA_LOG_WARN("nuvra::protocol", "ignoring a malformed nuvra:// argument: {}", parsed.error().text());
        return std::nullopt;
    }
    NUVRA_LOG_INFO_F("nuvra::protocol", ({{"url", parsed->url}, {"header_count", parsed->headers.size()}}),
                     "nuvra:// invocation from outside the app - prompting user for confirmation");
    std::vector<std::string> header_names;
    for (const auto& header : parsed->headers) header_names.push_back(header.name);
    const auto question = platform::url_protocol::protocol_question(parsed->url, header_names, translate);
    if (!platform::url_protocol::confirm_protocol_invocation(question, nullptr)) {
        NUVRA_LOG_INFO("nuvra::protocol", "nuvra:// invocation declined by user");
        return std::nullopt;
    }
    return link;
}

}  // namespace

void accept_open_verb_arguments(std::vector<std::string>& args) {
    const auto verb = std::ranges::find_if(args, launch::is_open_verb_argument);
    if (verb == args.end()) return;
    NUVRA_LOG_INFO("nuvra::launch", "open-verb start ({}): the selection arrives as this start's arguments", *verb);
    std::erase_if(args, [](const std::string& arg) { return launch::is_open_verb_argument(arg); });
}

void wait_for_previous_copies() {
    const auto& relaunch = launch::read_relaunch_request();
    if (relaunch && relaunch->previous_pid)
        launch::wait_for_process_exit(static_cast<pid_t>(*relaunch->previous_pid), kPreviousCopyWait);
}

InstanceDecision decide_instance(const launch::LaunchRequest& request, single_instance::HandoverRelay& relay) {
    if (is_perf_test_on_chosen_device()) return {};
    auto folder = single_instance::private_runtime_folder();
    Result<std::optional<single_instance::FirstInstance>> claimed =
        folder ? single_instance::FirstInstance::claim(*folder, single_instance::kInstanceName, relay.handler())
               : Result<std::optional<single_instance::FirstInstance>>(std::unexpected(folder.error()));
    if (!claimed) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"e", claimed.error().text()}}),
                         "single-instance lock failed; running without single-instance enforcement");
        return {};
    }
    if (*claimed) return {std::nullopt, std::move(*claimed)};
    if (settings::read_allow_multiple_instances()) return {};

    // Relative paths name files in this start's working folder, not the running instance's.
    std::error_code no_folder;
    const std::filesystem::path here = std::filesystem::current_path(no_folder);
    const launch::LaunchRequest handed_request = no_folder ? request : launch::with_absolute_paths(request, here);
    const single_instance::HandoverMessage message{launch::kHandoverTag, launch::encode_handover(handed_request)};
    auto handed = single_instance::hand_over_or_claim(*folder, single_instance::kInstanceName, message, relay.handler());
    if (!handed) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"e", handed.error().text()}}), "the running instance did not take this start's request");
        return {kExitFailed, std::nullopt};
    }
    if (*handed) {
        NUVRA_LOG_INFO(kLogTarget, "the running instance ended meanwhile; this start runs as the first instance");
        return {std::nullopt, std::move(*handed)};
    }
    NUVRA_LOG_DEBUG(kLogTarget, "handed this start's request to the running instance");
    return {kExitOk, std::nullopt};
}

void pass_handovers_to_window(single_instance::HandoverRelay& relay,
                              std::shared_ptr<platform::window::MessagePort> window) {
    // The window procedure takes the request as WM_COPYDATA; the relay only passes it on. A
    // window that is closing refuses it, and its sender tries again.
    const bool delivered = relay.attach([window](single_instance::HandoverMessage message) {
        platform::window::Message copy_data;
        copy_data.id = platform::window::WM_COPYDATA;
        copy_data.payload = platform::window::CopyData{message.tag, std::move(message.data)};
        return window->post(std::move(copy_data));
    });
    if (!delivered) NUVRA_LOG_WARN("nuvra::launch", "another start's request could not be passed to the window");
}

void stop_receiving_handovers(single_instance::HandoverRelay& relay, InstanceDecision& instance) {
    if (const std::size_t dropped = relay.close(); dropped > 0)
        NUVRA_LOG_WARN("nuvra::launch", "{} request(s) of other starts arrived before the window failed and are lost",
                       dropped);
    instance.first.reset();
}

void choose_ui_language() { i18n::set_ui_language(i18n::select_ui_language()); }

NamedThread prepare_desktop_integration() {
    // Of the install housekeeping only the shared model folder has a meaning on Linux: once it is
    // in use, this account's own downloaded models move into it ("adopt-models", in the background).
    (void)platform::machine_install::shared_models_dir();
    depth::start_model_adoption();
    auto registration = NamedThread::start("url-protocol", [] { platform::url_protocol::register_url_protocol(); });
    if (registration) return std::move(*registration);
    NUVRA_LOG_WARN("nuvra::protocol", "could not start the registration thread ({}); registering on the start path",
                   registration.error().text());
    platform::url_protocol::register_url_protocol();
    return {};
}

std::optional<std::string> route_launch_request(const launch::LaunchRequest& request) {
    if (request.fullscreen) launch::request_start_fullscreen();
    if (request.hide_ui) launch::request_hide_ui_at_start();
    switch (launch::start_route(request)) {
        case launch::StartRoute::Nothing:
            return std::nullopt;
        case launch::StartRoute::QueuePaths:
            launch::queue_launch_paths(request.paths, request.shuffle, hand_to_file_inbox);
            return std::nullopt;
        case launch::StartRoute::ConfirmLink:
            return confirm_launch_link(request.paths.front());
        case launch::StartRoute::InitialLocator:
            return request.paths.front();
    }
    return std::nullopt;
}

bool relaunch_if_requested() {
    const auto pending = launch::take_pending_relaunch();
    if (!pending) return true;
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return launch::relaunch(*pending, ec ? fs::path("/proc/self/exe") : executable).has_value();
}

}  // namespace nuvra::main
