// Process entry: decides what kind of start this is, keeps one instance (handing a later start's
// request to it), prepares the desktop integration, runs the window until it is closed, and
// relaunches the program when the render loop asked for it.
#include <string>
#include <vector>

#include "app/controllers/motion_photo.h"
#include "app/render_loop/render_loop.h"
#include "appdata/appdata.h"
#include "launch/launch.h"
#include "launch/startup_args.h"
#include "logging/logging.h"
#include "main/boot_splash.h"
#include "main/startup_steps.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/report_child.h"
#include "native/shell/render_window.h"
#include "platform/single_instance/single_instance.h"
#include "ui/baked/baked.h"
#include "ui/text/prefetch.h"

namespace {
constexpr const char* kLogTarget = "nuvra";
}  // namespace

int main(int argc, char** argv) {
    using namespace nuvra;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    if (launch::is_fatal_report_child(args)) return native::fatal_error::run_fatal_report_child_main(args);
    // While the process still has one thread: the crash watcher is forked from here.
    native::fatal_error::install_fatal_hooks();
    log::init_logging();
    NUVRA_LOG_INFO(kLogTarget, "Nuvra {} starting", NUVRA_VERSION);

    if (const auto headless = launch::find_headless_switch(args)) {
        NUVRA_LOG_ERROR(kLogTarget, "{}", launch::headless_switch_message(*headless));
        log::flush_logging();
        return main::kExitHeadless;
    }
    app::controllers::install_motion_photo_locator();  // before any thread reads media
    main::accept_open_verb_arguments(args);
    const launch::LaunchRequest request = launch::launch_request_from_command_line(args);
    main::wait_for_previous_copies();
    launch::set_restart_arguments(launch::launch_request_to_args(request));

    platform::single_instance::HandoverRelay relay;  // outlives the instance's listener
    main::InstanceDecision instance = main::decide_instance(request, relay);
    if (instance.exit_code) {
        log::flush_logging();
        return *instance.exit_code;
    }
    // The UI's fonts, icon masks and pointer pictures load while the window is made. Waiting for
    // its area: the OpenXR probe.
    app::render_loop::StartPrefetches prefetches{.fonts = ui::text::FontPrefetch::start(),
                                                 .icons = ui::baked::start_icon_atlas_prefetch(),
                                                 .cursors = ui::baked::start_cursor_sprites_prefetch()};
    main::choose_ui_language();
    NamedThread registration = main::prepare_desktop_integration();
    const auto initial_locator = main::route_launch_request(request);
    if (initial_locator) NUVRA_LOG_DEBUG_F(kLogTarget, ({{"locator", *initial_locator}}), "opening at start");
    main::prepare_boot_splash();

    auto window = native::shell::create_render_window(
        initial_locator, [prefetches](native::shell::RenderThreadStart start) { return app::render_loop::run(std::move(start), prefetches); });
    if (!window) {
        NUVRA_LOG_ERROR(kLogTarget, "failed to create native render window");
        main::stop_receiving_handovers(relay, instance);
        native::fatal_error::report_fatal_error_direct("failed to create native render window");
        log::flush_logging();
        return main::kExitFailed;
    }
    main::pass_handovers_to_window(relay, window->port());
    window->run_message_loop();
    main::stop_receiving_handovers(relay, instance);  // the next start becomes the first instance
    window->join_render_thread();  // the render loop ends once it sees the window closing
    window.reset();
    if (registration.joinable()) registration.join();
    const bool relaunched = main::relaunch_if_requested();
    log::flush_logging();
    if (native::fatal_error::fatal_error_reported()) return main::kExitFailed;
    return relaunched ? main::kExitOk : main::kExitFailed;
}
