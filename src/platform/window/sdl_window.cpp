#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/core.h>

#include "logging/logging.h"
#include "platform/window/internal/translate.h"
#include "platform/window/internal/x11.h"
#include "platform/window/window.h"

namespace nuvra::platform::window {
namespace {

constexpr const char* kLogTarget = "nuvra::platform::window";
constexpr int kBlankCursorSize = 32;

struct VideoStart {
    Result<void> outcome;
    std::uint32_t wake_event = 0;
};

const VideoStart& video_start() {
    static const VideoStart start = [] {
        // The program decides what a close means; SDL must not add a quit of its own.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The click that activates the window is delivered too (the window procedure tells it apart).
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The screen saver may start as usual; keeping it away is the program's decision, not SDL's.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return VideoStart{fail(ErrorKind::Unsupported, fmt::format("SDL video could not start: {}", SDL_GetError())), 0};
        if (runs_on_invisible_video_driver()) {
            const std::string driver = SDL_GetCurrentVideoDriver();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return VideoStart{fail(ErrorKind::Unsupported, fmt::format("no display to show a window on (SDL fell back to "
                                                                       "its \"{}\" video driver)", driver)), 0};
        }
        const Uint32 wake = SDL_RegisterEvents(1);
        if (wake == static_cast<Uint32>(-1)) return VideoStart{fail("SDL has no user event left for waking the loop"), 0};
        return VideoStart{{}, wake};
    }();
    return start;
}

Rect from_sdl(const SDL_Rect& r) { return rect_at(r.x, r.y, r.w, r.h); }

}  // namespace

Result<void> start_video() { return video_start().outcome; }

bool runs_on_invisible_video_driver() {
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string_view driver = current ? current : "";
    return (driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER");
}

std::vector<DisplayInfo> list_displays() {
    std::vector<DisplayInfo> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        DisplayInfo display;
        display.index = i;
        if (const char* name = SDL_GetDisplayName(i)) display.name = name;
        SDL_Rect bounds{}, usable{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        display.bounds = from_sdl(bounds);
        display.work_area = SDL_GetDisplayUsableBounds(i, &usable) == 0 ? from_sdl(usable) : display.bounds;
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0)
            display.mode = DisplayMode{static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
                                       static_cast<std::uint32_t>(std::max(mode.refresh_rate, 0))};
        display.primary = i == 0;  // SDL lists the primary display first
        displays.push_back(std::move(display));
    }
    return displays;
}

namespace {

// The window an SDL event belongs to; none for events of no window.
std::optional<Uint32> window_id_of(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT: return event.window.windowID;
        case SDL_KEYDOWN: case SDL_KEYUP: return event.key.windowID;
        case SDL_TEXTINPUT: return event.text.windowID;
        case SDL_TEXTEDITING: return event.edit.windowID;
        case SDL_MOUSEMOTION: return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return event.button.windowID;
        case SDL_MOUSEWHEEL: return event.wheel.windowID;
        case SDL_DROPBEGIN: case SDL_DROPFILE: case SDL_DROPTEXT: case SDL_DROPCOMPLETE: return event.drop.windowID;
        default: return std::nullopt;
    }
}

bool is_keyboard_message(std::uint32_t id) {
    return id == WM_KEYDOWN || id == WM_KEYUP || id == WM_SYSKEYDOWN || id == WM_SYSKEYUP || id == WM_CHAR ||
           id == WM_IME_STARTCOMPOSITION;
}

struct SubWindowEntry {
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    std::unique_ptr<WindowProcedure> procedure;
    internal::TranslatorState translator;
};

}  // namespace

struct Window::State {
    SDL_Window* window = nullptr;
    std::string class_name;
    std::vector<std::uint32_t> peer_messages;
    std::shared_ptr<MessagePort> port;
    std::shared_ptr<WindowFacts> facts = std::make_shared<WindowFacts>();
    internal::x11::Connection x11;
    internal::x11::HotkeyGrabs hotkeys;
    internal::TranslatorState translator;
    WindowProcedure* procedure = nullptr;  // while `run` runs
    bool destroyed = false;
    std::optional<int> quit_code;
    SDL_Cursor* blank_cursor = nullptr;
    bool blank_cursor_tried = false;
    bool drag_offers_files = false;  // of the drag over the window now
    std::vector<std::unique_ptr<SubWindowEntry>> sub_windows;

    std::int64_t dispatch(const Message& message) {
        if (destroyed || !procedure) return 0;
        return procedure->handle(message);
    }
    void refresh_facts();
    void handle_sdl_event(const SDL_Event& event);
    void follow_drag(const internal::x11::DragStep& step);
    SubWindowEntry* sub_window_of(const SDL_Event& event);
    void handle_sub_window_event(SubWindowEntry& sub, const SDL_Event& event);
    // The window procedure hears WM_DESTROY last; later posts fail.
    void destroy();
    // Another program destroyed the window: it ends like a close.
    void destroyed_from_outside();
    // Runs posted messages and tasks; stops early once `done` says so or a quit is pending.
    void run_posted(const std::function<bool()>& done);
    void make_blank_cursor();
};

void Window::State::refresh_facts() {
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
    facts->client_size = Extent{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    facts->client_origin = Point{x, y};
    facts->set_displays(list_displays(), SDL_GetWindowDisplayIndex(window));
}

void Window::State::destroy() {
    Message message;
    message.id = WM_DESTROY;
    dispatch(message);
    destroyed = true;
    port->close();
}

void Window::State::destroyed_from_outside() {
    if (destroyed) return;
    NUVRA_LOG_INFO(kLogTarget, "the window was destroyed by another program; closing");
    destroy();
}

SubWindowEntry* Window::State::sub_window_of(const SDL_Event& event) {
    const auto id = window_id_of(event);
    if (!id) return nullptr;
    for (auto& sub : sub_windows)
        if (sub->id == *id) return sub.get();
    return nullptr;
}

void Window::State::handle_sub_window_event(SubWindowEntry& sub, const SDL_Event& event) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sub.window, &w, &h);
    const internal::WindowSnapshot snapshot{
        .client_width = static_cast<std::uint32_t>(std::max(w, 0)),
        .client_height = static_cast<std::uint32_t>(std::max(h, 0)),
        .modifiers = internal::modifiers_of(static_cast<std::uint16_t>(SDL_GetModState())),
        .now = std::chrono::steady_clock::now()};
    for (const Message& message : internal::translate_event(event, sub.translator, snapshot)) {
        if (is_keyboard_message(message.id)) dispatch(message);
        else if (!destroyed) sub.procedure->handle(message);
        if (quit_code) break;
    }
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

// A file manager's drag over the window: the hover point while it moves, its end when it leaves
// or drops (the drop itself comes as SDL's drop events).
void Window::State::follow_drag(const internal::x11::DragStep& step) {
    using Kind = internal::x11::DragStep::Kind;
    Message message;
    switch (step.kind) {
        case Kind::Enter: drag_offers_files = step.offers_files; return;
        case Kind::Position: {
            const Point origin = facts->client_origin;
            message.id = WM_DRAGHOVER;
            message.wparam = drag_offers_files ? 1 : 0;
            message.lparam = point_lparam(step.root_x - origin.x, step.root_y - origin.y);
            break;
        }
        case Kind::Leave: case Kind::Drop: message.id = WM_DRAGLEAVE; break;
    }
    message.modifiers = internal::modifiers_of(static_cast<std::uint16_t>(SDL_GetModState()));
    dispatch(message);
}

void Window::State::handle_sdl_event(const SDL_Event& event) {
    if (const void* x_event = internal::x11::x_event_of(event)) {
        if (internal::x11::is_destroy_notify_of(x_event, x11)) {
            destroyed_from_outside();
            return;
        }
        if (const auto message = internal::x11::private_message_of(x_event, x11)) {
            if (std::ranges::find(peer_messages, message->id) == peer_messages.end()) return;
            Message peer;
            peer.id = message->id;
            peer.wparam = message->wparam;
            internal::x11::answer_private_message(x11, *message, dispatch(peer));
            return;
        }
        if (const auto step = internal::x11::drag_step_of(x_event, x11)) {
            follow_drag(*step);
            return;
        }
        if (const auto id = hotkeys.match(x_event, x11)) {
            Message hotkey;
            hotkey.id = WM_HOTKEY;
            hotkey.wparam = static_cast<std::uint64_t>(*id);
            dispatch(hotkey);
        }
        return;
    }
    if (SubWindowEntry* sub = sub_window_of(event)) return handle_sub_window_event(*sub, event);
    if (event.type == SDL_WINDOWEVENT || event.type == SDL_DISPLAYEVENT) refresh_facts();
    if (event.type == SDL_MOUSEMOTION) {
        const Point origin = facts->client_origin;
        facts->pointer = Point{origin.x + event.motion.x, origin.y + event.motion.y};
        facts->pointer_known = true;
    }
    const Extent size = facts->client_size;
    const internal::WindowSnapshot snapshot{
        .client_width = size.width,
        .client_height = size.height,
        .maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0,
        .modifiers = internal::modifiers_of(static_cast<std::uint16_t>(SDL_GetModState())),
        .now = std::chrono::steady_clock::now()};
    for (const Message& message : internal::translate_event(event, translator, snapshot)) {
        dispatch(message);
        if (quit_code) break;
    }
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

void Window::State::run_posted(const std::function<bool()>& done) {
    while (!quit_code && !(done && done())) {
        auto item = port->take();
        if (!item) return;
        if (item->task) item->task();
        else dispatch(item->message);
    }
}

void Window::State::make_blank_cursor() {
    blank_cursor_tried = true;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kBlankCursorSize, kBlankCursorSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        NUVRA_LOG_WARN(kLogTarget, "creating the blank cursor failed, hiding the pointer instead: {}", SDL_GetError());
        return;
    }
    std::memset(surface->pixels, 0, static_cast<std::size_t>(surface->pitch) * surface->h);
    // One almost transparent pixel keeps it a real pointer rather than no pointer at all.
    static_cast<std::uint32_t*>(surface->pixels)[0] = 0x01000000;
    blank_cursor = SDL_CreateColorCursor(surface, 0, 0);
    SDL_FreeSurface(surface);
    if (!blank_cursor)
        NUVRA_LOG_WARN(kLogTarget, "creating the blank cursor failed, hiding the pointer instead: {}", SDL_GetError());
}

Result<std::unique_ptr<Window>> Window::create(const WindowDesc& desc) {
    if (auto started = start_video(); !started) return std::unexpected(started.error());
    const int x = desc.position ? desc.position->first : SDL_WINDOWPOS_UNDEFINED;
    const int y = desc.position ? desc.position->second : SDL_WINDOWPOS_UNDEFINED;
    const int width = static_cast<int>(std::max(desc.client_width, 1u));
    const int height = static_cast<int>(std::max(desc.client_height, 1u));
    constexpr Uint32 kFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* sdl = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, kFlags | SDL_WINDOW_VULKAN);
    if (!sdl) {
        // Without a usable Vulkan the window still opens, so that the failure can be reported in it.
        NUVRA_LOG_WARN(kLogTarget, "the window cannot be drawn with Vulkan: {}", SDL_GetError());
        sdl = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, kFlags);
    }
    if (!sdl) return fail(fmt::format("SDL_CreateWindow failed: {}", SDL_GetError()));
    auto state = std::make_unique<State>();
    state->window = sdl;
    state->class_name = desc.class_name;
    state->peer_messages = desc.peer_messages;
    state->port = std::make_shared<MessagePort>(video_start().wake_event);
    state->x11 = internal::x11::connection_of(sdl);
    if (state->x11.display) {
        if (!desc.class_name.empty()) internal::x11::set_window_class(state->x11, desc.class_name);
        // Raw X events: the window's destruction by another client, and grabbed hotkeys.
        internal::x11::watch_window_destruction(state->x11);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    state->refresh_facts();
    return std::unique_ptr<Window>(new Window(std::move(state)));
}

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}

Window::~Window() {
    state_->port->close();
    for (auto& sub : state_->sub_windows) SDL_DestroyWindow(sub->window);
    state_->sub_windows.clear();
    for (int id : {1, 2}) state_->hotkeys.release(state_->x11, id);
    if (state_->blank_cursor) SDL_FreeCursor(state_->blank_cursor);
    SDL_DestroyWindow(state_->window);
}

std::shared_ptr<MessagePort> Window::port() const { return state_->port; }
std::shared_ptr<const WindowFacts> Window::facts() const { return state_->facts; }
SDL_Window* Window::sdl_window() const { return state_->window; }

Result<std::uint32_t> Window::open_sub_window(const SubWindowDesc& desc, std::unique_ptr<WindowProcedure> procedure) {
    const int x = desc.position ? desc.position->first : SDL_WINDOWPOS_UNDEFINED;
    const int y = desc.position ? desc.position->second : SDL_WINDOWPOS_UNDEFINED;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN |
                         (desc.is_topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    SDL_Window* sdl = SDL_CreateWindow(desc.title.c_str(), x, y, static_cast<int>(std::max(desc.client_width, 1u)),
                                       static_cast<int>(std::max(desc.client_height, 1u)), flags);
    if (!sdl) return fail(fmt::format("SDL_CreateWindow failed: {}", SDL_GetError()));
    if (!state_->class_name.empty())
        if (const auto connection = internal::x11::connection_of(sdl); connection.display)
            internal::x11::set_window_class(connection, state_->class_name + "Panel");
    auto entry = std::make_unique<SubWindowEntry>();
    entry->window = sdl;
    entry->id = SDL_GetWindowID(sdl);
    entry->procedure = std::move(procedure);
    const std::uint32_t id = entry->id;
    state_->sub_windows.push_back(std::move(entry));
    return id;
}

SDL_Window* Window::sub_window(std::uint32_t id) const {
    for (const auto& sub : state_->sub_windows)
        if (sub->id == id) return sub->window;
    return nullptr;
}

void Window::close_sub_window(std::uint32_t id) {
    auto& subs = state_->sub_windows;
    const auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& sub) { return sub->id == id; });
    if (it == subs.end()) return;
    if (SDL_GetKeyboardFocus() == (*it)->window) SDL_RaiseWindow(state_->window);  // the focus goes back to the main window
    SDL_DestroyWindow((*it)->window);
    subs.erase(it);
}

void Window::set_sub_window_topmost(std::uint32_t id, bool on) {
    if (SDL_Window* window = sub_window(id)) SDL_SetWindowAlwaysOnTop(window, on ? SDL_TRUE : SDL_FALSE);
}

int Window::run(WindowProcedure& procedure) {
    state_->procedure = &procedure;
    while (!state_->quit_code) {
        state_->run_posted({});
        if (state_->quit_code) break;
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) {
            NUVRA_LOG_ERROR(kLogTarget, "waiting for window events failed: {}", SDL_GetError());
            state_->quit_code = 1;
            break;
        }
        state_->handle_sdl_event(event);
        while (!state_->quit_code && SDL_PollEvent(&event)) state_->handle_sdl_event(event);
        if (internal::x11::watched_window_gone()) state_->destroyed_from_outside();
    }
    state_->procedure = nullptr;
    return *state_->quit_code;
}

void Window::pump_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    using namespace std::chrono;
    while (!state_->quit_code && !done()) {
        const auto now = steady_clock::now();
        if (now >= deadline) return;
        state_->run_posted(done);
        if (state_->quit_code || done()) return;
        const auto remaining_ms = std::max<std::int64_t>(1, duration_cast<milliseconds>(deadline - now).count());
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, static_cast<int>(std::min<std::int64_t>(remaining_ms, 0x7FFFFFFF)))) continue;
        state_->handle_sdl_event(event);
        while (!state_->quit_code && !done() && SDL_PollEvent(&event)) state_->handle_sdl_event(event);
    }
}

std::vector<Rect> Window::other_windows_of_class() const {
    return internal::x11::windows_of_class(state_->x11, state_->class_name);
}

std::vector<WindowOps::PeerWindow> Window::windows_of_class() {
    std::vector<PeerWindow> peers;
    if (state_->class_name.empty()) return peers;
    for (const auto& client : internal::x11::clients_of_class(state_->x11, state_->class_name)) {
        const bool own = client.window == state_->x11.window;
        peers.push_back({client.window, client.pid, own ? is_minimized() || !client.viewable : !client.viewable, own});
    }
    return peers;
}

Result<void> Window::post_to_window(std::uint64_t handle, const Message& message) {
    return internal::x11::post_private_message(state_->x11, handle,
                                               {message.id, static_cast<std::uint32_t>(message.wparam), 0, 0});
}

std::optional<std::int64_t> Window::send_to_window(std::uint64_t handle, const Message& message,
                                                   std::chrono::milliseconds timeout) {
    if (handle == state_->x11.window) return std::nullopt;  // the own window is never waited for
    return internal::x11::send_private_message(state_->x11, handle, message.id,
                                               static_cast<std::uint32_t>(message.wparam), timeout);
}

bool Window::has_global_hotkeys() const { return state_->x11.display != nullptr; }

Rect Window::window_rect() const {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(state_->window, &x, &y);
    SDL_GetWindowSize(state_->window, &w, &h);
    return rect_at(x, y, w, h);
}

bool Window::is_minimized() const { return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MINIMIZED) != 0; }
bool Window::is_maximized() const { return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MAXIMIZED) != 0; }
bool Window::has_frame() const { return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_BORDERLESS) == 0; }

void Window::set_capture() {
    state_->translator.has_capture = true;
    SDL_CaptureMouse(SDL_TRUE);  // refused without the mouse focus; SDL then captures on its own while a button is down
}

void Window::release_capture() {
    if (!state_->translator.has_capture) return;
    state_->translator.has_capture = false;
    SDL_CaptureMouse(SDL_FALSE);
    Message changed;
    changed.id = WM_CAPTURECHANGED;
    state_->dispatch(changed);
}

void Window::show(Show how) {
    switch (how) {
        case Show::Show: SDL_ShowWindow(state_->window); break;
        case Show::Minimize: SDL_MinimizeWindow(state_->window); break;
        case Show::Restore: SDL_RestoreWindow(state_->window); break;
        case Show::Maximize:
            SDL_ShowWindow(state_->window);
            SDL_MaximizeWindow(state_->window);
            break;
    }
}

void Window::bring_to_front() {
    if (is_minimized()) SDL_RestoreWindow(state_->window);
    SDL_RaiseWindow(state_->window);
}

void Window::set_frame(bool framed) {
    SDL_SetWindowBordered(state_->window, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(state_->window, framed ? SDL_TRUE : SDL_FALSE);
}

void Window::move_resize(const Rect& rect) {
    SDL_SetWindowPosition(state_->window, rect.left, rect.top);
    SDL_SetWindowSize(state_->window, static_cast<int>(std::max<std::int64_t>(1, rect.width())),
                      static_cast<int>(std::max<std::int64_t>(1, rect.height())));
    state_->refresh_facts();
}

void Window::set_opacity(float opacity) { SDL_SetWindowOpacity(state_->window, opacity); }

std::int64_t Window::default_procedure(const Message& message) {
    if (message.id != WM_CLOSE || state_->destroyed) return 0;
    // Destroying: the window's procedure hears WM_DESTROY last; the SDL window itself lives on
    // (the render thread may still present into it) until its owner releases this object.
    state_->destroy();
    return 0;
}

bool Window::post(Message message) { return state_->port->post(std::move(message)); }

void Window::post_quit(int exit_code) {
    if (!state_->quit_code) state_->quit_code = exit_code;
}

std::vector<DisplayInfo> Window::displays() const { return list_displays(); }

std::optional<DisplayInfo> Window::window_display() const {
    const int index = SDL_GetWindowDisplayIndex(state_->window);
    for (DisplayInfo& display : list_displays())
        if (display.index == index) return std::move(display);
    return std::nullopt;
}

Result<void> Window::register_hotkey(int id, const HotkeyChord& chord) {
    if (!state_->x11.display) return fail(ErrorKind::Unsupported, "global hotkeys need an X11 display");
    return state_->hotkeys.grab(state_->x11, id, chord);  // presses arrive as raw X events
}

void Window::unregister_hotkey(int id) {
    state_->hotkeys.release(state_->x11, id);
}

Result<void> Window::set_click_through(bool on) {
    if (!state_->x11.display) return fail(ErrorKind::Unsupported, "click-through needs an X11 display");
    if (auto shaped = internal::x11::set_input_passthrough(state_->x11, on); !shaped) return shaped;
    SDL_SetWindowAlwaysOnTop(state_->window, on ? SDL_TRUE : SDL_FALSE);
    return {};
}

void Window::set_text_input_area(const Rect& client_area) {
    SDL_Rect area{client_area.left, client_area.top, static_cast<int>(std::max<std::int64_t>(client_area.width(), 1)),
                  static_cast<int>(std::max<std::int64_t>(client_area.height(), 0))};
    SDL_SetTextInputRect(&area);
}

std::optional<std::string> Window::clipboard_text() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string copy = text;
    SDL_free(text);
    if (copy.empty()) return std::nullopt;
    return copy;
}

void Window::hide_pointer() {
    if (!state_->blank_cursor_tried) state_->make_blank_cursor();
    if (state_->blank_cursor) SDL_SetCursor(state_->blank_cursor);
    else SDL_ShowCursor(SDL_DISABLE);
}

void Window::warp_pointer(std::int32_t x, std::int32_t y) { SDL_WarpMouseInWindow(state_->window, x, y); }

}  // namespace nuvra::platform::window
