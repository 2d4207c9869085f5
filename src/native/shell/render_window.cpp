#include "native/shell/render_window.h"

#include <cfloat>
#include <mutex>

#include "audio/endpoint/pulse/pulse.h"
#include "core/thread.h"
#include "launch/launch.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/stalled_start.h"
#include "native/shell/app_message.h"
#include "native/shell/internal/help.h"
#include "native/shell/linux_shell.h"
#include "native/shell/media_controls.h"
#include "native/shell/placement.h"
#include "native/shell/pointer_size.h"
#include "native/shell/wnd_proc.h"
#include "platform/url_protocol/url_protocol.h"
#include "platform/window/window.h"
#include "settings/settings.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell";
constexpr const char* kInboxTarget = "nuvra::app::file_inbox";
constexpr const char* kWindowTitle = "Nuvra Media Player";
constexpr const char* kWindowClass = "NuvraRenderWindow";
constexpr std::size_t kRenderStackBytes = 16u << 20;

struct ParkedRequests {
    std::mutex mutex;  // leaf lock, guards request
    std::optional<OpenRequest> request;
};
ParkedRequests& parked() {
    static auto* slot = new ParkedRequests();  // process-wide, like the window it waits for
    return *slot;
}

// The failure path's way to the window: both requests only post.
class PortWindowLink final : public fatal_error::RenderWindowLink {
public:
    explicit PortWindowLink(std::shared_ptr<pw::MessagePort> port) : port_(std::move(port)) {}
    bool post_fatal_close() override { return port_->post(app_message(AppMessage::FatalClose)); }
    bool post_close() override { return port_->post({.id = pw::WM_CLOSE}); }

private:
    std::shared_ptr<pw::MessagePort> port_;
};

void hand_over_parked_requests(SharedWindowState& state) {
    std::optional<OpenRequest> request;
    {
        std::lock_guard lock(parked().mutex);
        request.swap(parked().request);
    }
    if (!request) return;
    if (!state.inbox.empty()) {
        NUVRA_LOG_DEBUG(kInboxTarget, "discarding {}: parked entries, a later handover already claimed the slot",
                        request->entries.size());
        return;
    }
    NUVRA_LOG_INFO(kInboxTarget, "opening {} entries that arrived before the window", request->entries.size());
    state.inbox.push(std::move(*request));
}

void render_thread_main(RenderThreadStart start, const RenderBody& body) {
    if (auto ended = body(std::move(start)); !ended) {
        NUVRA_LOG_ERROR(kLogTarget, "render thread error: {}", ended.error().text());
        fatal_error::report_fatal_error(ended.error().text());
    }
}

// Shows the window at its place and records that place as the windowed placement.
void show_window(pw::Window& window, SharedWindowState& state, const std::optional<pw::Rect>& saved, bool maximized) {
    if (maximized && saved) {
        window.show(pw::WindowOps::Show::Maximize);
        state.window.window_position = Point{saved->left, saved->top};
        state.window.window_extent = Extent{static_cast<std::uint32_t>(std::max<std::int64_t>(saved->width(), 1)),
                                            static_cast<std::uint32_t>(std::max<std::int64_t>(saved->height(), 1))};
        state.window.window_maximized = true;
        state.window.window_placement_known = true;
    } else {
        window.show(pw::WindowOps::Show::Show);
        const pw::Rect rect = window.window_rect();
        if (rect.width() > 0 && rect.height() > 0) {
            state.window.window_position = Point{rect.left, rect.top};
            state.window.window_extent = Extent{static_cast<std::uint32_t>(rect.width()), static_cast<std::uint32_t>(rect.height())};
            state.window.window_maximized = false;
            state.window.window_placement_known = true;
        }
    }
    window.bring_to_front();
}

std::vector<display::OutputDescription> outputs_of(const pw::WindowOps& window) {
    const auto display = window.window_display();
    return display::describe_outputs(window.displays(), display ? std::optional(display->bounds) : std::nullopt);
}

}  // namespace

struct RenderWindow::Parts {
    std::unique_ptr<pw::Window> window;
    std::shared_ptr<ShellContext> context = std::make_shared<ShellContext>();
    std::shared_ptr<Win32Shell> shell;
    std::unique_ptr<RenderWndProc> procedure;
    std::unique_ptr<PortWindowLink> fatal_link;
    std::unique_ptr<fatal_error::StallWatchdog> watchdog;
    std::unique_ptr<MediaControls> media_controls;
    NamedThread render_thread;
};

RenderWindow::RenderWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

RenderWindow::~RenderWindow() {
    fatal_error::set_render_window_link(nullptr);
    join_render_thread();  // it may still present into the window
    parts_->media_controls.reset();
    parts_->watchdog.reset();
    parts_->procedure.reset();
    parts_->window.reset();
}

int RenderWindow::run_message_loop() { return parts_->window->run(*parts_->procedure); }

void RenderWindow::join_render_thread() { parts_->render_thread.join(); }

std::shared_ptr<pw::MessagePort> RenderWindow::port() const { return parts_->window->port(); }

void park_open_request(OpenRequest request) {
    std::lock_guard lock(parked().mutex);
    if (!parked().request) {
        parked().request = std::move(request);
        return;
    }
    for (OpenEntry& entry : request.entries) parked().request->entries.push_back(std::move(entry));
}

namespace {

// Where the window opens: the saved rectangle when enough of it is visible, else the default
// size for the desktop's DPI.
struct Placement {
    float dpi = 96.0f;
    std::vector<pw::DisplayInfo> displays;
    DefaultSize size;
    std::optional<pw::Rect> saved;
    bool maximized = false;
};

Placement decide_placement(const settings::InterfaceSettings& interface) {
    Placement placement;
    placement.dpi = pw::system_dpi();
    placement.displays = pw::list_displays();
    const pw::DisplayInfo* primary = pw::primary_display(placement.displays);
    // The frame is unknown until the window is mapped; the window manager adds it around the client.
    placement.size = default_window_size(placement.dpi, 0, 0, primary ? std::optional(primary->work_area) : std::nullopt);
    placement.saved = saved_placement(interface.window_x, interface.window_y, interface.window_w, interface.window_h,
                                      placement.displays);
    placement.maximized = placement.saved && interface.window_maximized;
    return placement;
}

Result<std::unique_ptr<pw::Window>> open_window(const Placement& placement) {
    const auto& saved = placement.saved;
    auto window = pw::Window::create(
        {.title = kWindowTitle,
         .class_name = kWindowClass,
         .client_width = saved ? static_cast<std::uint32_t>(saved->width()) : placement.size.client_width,
         .client_height = saved ? static_cast<std::uint32_t>(saved->height()) : placement.size.client_height,
         .position = saved ? std::optional(std::pair{saved->left, saved->top}) : std::nullopt,
         // What other instances may tell or ask this window (the chords they share).
         .peer_messages = {message_id(AppMessage::RegisterHotkeys), message_id(AppMessage::SetClickThrough),
                           message_id(AppMessage::QueryClickThrough), message_id(AppMessage::DiagnosticsChord)}});
    if (window && saved) {  // a second instance opens one step away from the first
        const pw::Rect cascaded = cascade(*saved, (*window)->other_windows_of_class(), placement.displays,
                                          cascade_step(placement.dpi));
        if (cascaded != *saved) (*window)->move_resize(cascaded);
    }
    return window;
}

void make_procedure(RenderWindow::Parts& parts, const Placement& placement) {
    pw::Window& w = *parts.window;
    parts.context->ui_scale = std::max(placement.dpi / 96.0f, FLT_MIN);
    parts.shell = make_win32_shell({w.port(), w.facts(), w.sdl_window(), parts.context, placement.dpi / 96.0f, &w});
    parts.procedure = std::make_unique<RenderWndProc>(
        w, parts.context, parts.shell,
        WndProcServices{.confirm_link = [](const platform::url_protocol::LinkQuestion& question) {
                            return platform::url_protocol::confirm_protocol_invocation(question, nullptr);
                        },
                        .show_pending_fatal_message = fatal_error::show_pending_fatal_message,
                        .open_help = internal::open_help_page,
                        .outputs = [&w] { return outputs_of(w); }});
    parts.procedure->set_display_snapshot(placement.displays);
}

// The record both threads share, published with what is waiting to be opened.
std::shared_ptr<SharedWindowState> publish_state(RenderWindow::Parts& parts, std::optional<std::string> initial_locator) {
    auto state = std::make_shared<SharedWindowState>();
    // The window as opened (at its saved size when one was kept), not the default size: the render
    // thread sizes its first swap chain from this.
    state->window.client_size = parts.window->facts()->client_size.load();
    start_pointer_size_watch(state);
    parts.context->cell->publish(state);
    hand_over_parked_requests(*state);
    if (initial_locator) {
        OpenRequest request;
        request.is_link = launch::has_app_link_scheme(*initial_locator);
        request.entries.push_back({std::move(*initial_locator), true});
        state->inbox.push(std::move(request));
    }
    return state;
}

void link_failure_path(RenderWindow::Parts& parts) {
    parts.fatal_link = std::make_unique<PortWindowLink>(parts.window->port());
    fatal_error::set_render_window_link(parts.fatal_link.get());
    if (auto watchdog = fatal_error::StallWatchdog::start({.restart_arguments = [] { return launch::restart_arguments(); }}))
        parts.watchdog = std::move(*watchdog);
    else
        NUVRA_LOG_WARN(kLogTarget, "stalled-start watchdog not started: {}", watchdog.error().text());
}

void start_render_thread(RenderWindow::Parts& parts, RenderThreadStart start, RenderBody body) {
    auto run = [start = std::move(start), body = std::move(body)]() mutable { render_thread_main(std::move(start), body); };
    auto thread = NamedThread::start("render", std::move(run), {.stack_bytes = kRenderStackBytes});
    if (thread) {
        parts.render_thread = std::move(*thread);
        return;
    }
    NUVRA_LOG_ERROR(kLogTarget, "render thread could not start: {}", thread.error().text());
    fatal_error::report_fatal_error(thread.error().text());
}

}  // namespace

std::unique_ptr<RenderWindow> create_render_window(std::optional<std::string> initial_locator, RenderBody body) {
    if (auto started = pw::start_video(); !started) {
        NUVRA_LOG_ERROR_F(kLogTarget, ({{"e", started.error().text()}}), "SDL_CreateWindow failed for render window");
        return nullptr;
    }
    settings::SettingsSnapshot settings = settings::load_settings();
    const Placement placement = decide_placement(settings.interface);
    auto parts = std::make_unique<RenderWindow::Parts>();
    auto window = open_window(placement);
    if (!window) {
        NUVRA_LOG_ERROR_F(kLogTarget, ({{"e", window.error().text()}}), "SDL_CreateWindow failed for render window");
        return nullptr;
    }
    parts->window = std::move(*window);
    make_procedure(*parts, placement);
    auto state = publish_state(*parts, std::move(initial_locator));
    parts->window->hide_pointer();  // the UI draws its own pointer
    show_window(*parts->window, *state, placement.saved, placement.maximized);
    link_failure_path(*parts);
    // The sound server's endpoint list is followed from start-up on, so that the first audio
    // output and the audio device menu find it ready.
    audio::endpoint::pulse::start_endpoint_watcher();
    parts->media_controls = start_media_controls(
        state, {.raise = [port = parts->window->port()] { port->post(app_message(AppMessage::SetMinimized, 0)); }});
    start_render_thread(*parts, {std::move(settings), parts->shell, state}, std::move(body));
    return std::make_unique<RenderWindow>(std::move(parts));
}

}  // namespace nuvra::native::shell
