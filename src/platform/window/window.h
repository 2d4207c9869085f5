// The window layer over SDL2: one top-level window whose SDL events arrive as Win32-style
// messages (messages.h) at a window procedure, a thread-safe port for posting private messages
// that wakes the message loop, and the window operations a window procedure asks for
// (WindowOps). Depends on core, logging, SDL2 and, on X11, Xlib (global hotkeys, window class,
// other windows of the class). The window, its loop and WindowOps run on the main thread only;
// MessagePort and WindowFacts are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/point.h"
#include "core/result.h"
#include "platform/window/displays.h"
#include "platform/window/messages.h"

struct SDL_Window;

namespace nuvra::platform::window {

// A window procedure: handles one message and returns its result (LRESULT).
class WindowProcedure {
public:
    virtual ~WindowProcedure() = default;
    virtual std::int64_t handle(const Message& message) = 0;
};

// A key chord for a global hotkey: a virtual-key code and its modifiers.
struct HotkeyChord {
    std::uint16_t virtual_key = 0;
    KeyModifiers modifiers;
};

// What a window procedure asks of its window: the Win32 calls it makes (GetWindowRect,
// SetCapture, ShowWindow, SetWindowPos, DefWindowProc, PostMessage, ...). Main thread only.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    // The window's rectangle in desktop pixels: the client area, because the frame around it
    // belongs to the window manager (which may add it late, or not at all). Saved placements,
    // `move_resize` and fullscreen's windowed rectangle all use this one rectangle, so a window
    // restored from it never grows by its frame.
    virtual Rect window_rect() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    // The window has its frame and caption (not the borderless fullscreen look).
    virtual bool has_frame() const = 0;

    virtual void set_capture() = 0;
    // Gives the capture back; when this window held it, WM_CAPTURECHANGED is dispatched to the
    // procedure before the call returns.
    virtual void release_capture() = 0;

    enum class Show : std::uint8_t { Show, Minimize, Restore, Maximize };
    virtual void show(Show how) = 0;
    // Restores a minimised window, raises it and asks for the input focus.
    virtual void bring_to_front() = 0;
    // Frame and caption on (a normal window) or off (borderless).
    virtual void set_frame(bool framed) = 0;
    // Moves and sizes the window so that `window_rect` becomes `rect`.
    virtual void move_resize(const Rect& rect) = 0;
    // 1: opaque; 0: fully transparent.
    virtual void set_opacity(float opacity) = 0;

    // DefWindowProc: WM_CLOSE destroys the window (WM_DESTROY is dispatched before the call
    // returns; the window stays on screen until its owner releases it); others give 0.
    virtual std::int64_t default_procedure(const Message& message) = 0;
    // PostMessage to this window; false when the window is gone.
    virtual bool post(Message message) = 0;
    // PostQuitMessage: the message loop returns `exit_code` once the current message is done.
    virtual void post_quit(int exit_code) = 0;
    // Dispatches messages until `done` returns true or `deadline` passes (checked after each
    // dispatched message and before each wait).
    virtual void pump_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) = 0;

    // The displays of the desktop, and the one that shows most of this window.
    virtual std::vector<DisplayInfo> displays() const = 0;
    virtual std::optional<DisplayInfo> window_display() const = 0;

    // A global hotkey that reaches this window as WM_HOTKEY with wParam `id`, whichever window has
    // the focus. Errors: Unsupported (the display system has none, e.g. Wayland),
    // PermissionDenied (another program holds the chord), other kinds for anything else.
    virtual Result<void> register_hotkey(int id, const HotkeyChord& chord) = 0;
    virtual void unregister_hotkey(int id) = 0;

    // Where typed text is being edited, in client pixels, so that an input method can place its
    // windows beside it.
    virtual void set_text_input_area(const Rect& client_area) = 0;
    // The clipboard's text; absent when it holds none.
    virtual std::optional<std::string> clipboard_text() = 0;
    // Hides the system pointer over the client area with a fully transparent pointer (the
    // program draws its own); without one, the pointer is hidden there.
    virtual void hide_pointer() = 0;
    // Moves the pointer to a point of the client area (client pixels).
    virtual void warp_pointer(std::int32_t x, std::int32_t y) = 0;
    // On: clicks fall through the window to the windows below it and it stays above the others;
    // off: the ordinary window again. Error Unsupported without X11 (a Wayland session).
    virtual Result<void> set_click_through(bool on) = 0;

    // Other instances' windows (those of this window's class) and their private messages. Without
    // a display system that has them there are no other windows and nothing can be sent.
    struct PeerWindow {
        std::uint64_t handle = 0;
        std::uint32_t pid = 0;  // 0: unknown
        bool hidden = false;    // minimised or not shown
        bool own = false;       // this window
    };
    // The windows of this window's class, this one included, from the top of the stacking order
    // down. Built afresh on every call.
    virtual std::vector<PeerWindow> windows_of_class() { return {}; }
    // Posts a private message (WM_APP + n) to another window of the class; false when it could not
    // be delivered to the display system (the window is gone).
    virtual Result<void> post_to_window(std::uint64_t /*handle*/, const Message& /*message*/) {
        return fail(ErrorKind::Unsupported, "no other windows on this display system");
    }
    // Sends a private message to another window of the class and waits at most `timeout` for its
    // procedure's answer; absent when none came in time (the window is hung, slow or gone).
    virtual std::optional<std::int64_t> send_to_window(std::uint64_t /*handle*/, const Message& /*message*/,
                                                       std::chrono::milliseconds /*timeout*/) {
        return std::nullopt;
    }
};

// The posting end of a window's message queue; shared with other threads. Posting after the
// window is gone fails quietly.
class MessagePort {
public:
    // Queues the message and wakes the message loop. Any thread. False when the window is gone
    // or the loop cannot be woken.
    bool post(Message message);
    // Runs `task` on the window's thread, in message order. Any thread.
    bool post_task(std::function<void()> task);

    struct Item {
        Message message;
        std::function<void()> task;  // set: run this instead of dispatching `message`
    };
    // The loop's side.
    explicit MessagePort(std::uint32_t wake_event_type) : wake_event_type_(wake_event_type) {}
    std::optional<Item> take() { return items_.try_pop(); }
    // Drops what is queued; later posts fail.
    void close();

private:
    bool push(Item item);
    std::uint32_t wake_event_type_;
    BoundedQueue<Item> items_{BoundedQueue<Item>::kUnbounded};
};

// Facts about the window that other threads read (the render thread sizes its frames by them),
// kept by the window's thread as events arrive.
struct WindowFacts {
    std::atomic<Extent> client_size{};   // pixels
    std::atomic<Point> client_origin{};  // on the desktop
    std::atomic<Point> pointer{};        // last pointer position on the desktop
    std::atomic<bool> pointer_known{false};

    // The displays as last enumerated and the window's display (index into them, -1: none).
    std::vector<DisplayInfo> displays() const;
    int display_index() const { return display_index_.load(); }
    void set_displays(std::vector<DisplayInfo> displays, int window_display);

private:
    mutable std::mutex mutex_;  // leaf lock, guards displays_
    std::vector<DisplayInfo> displays_;
    std::atomic<int> display_index_{-1};
};

struct WindowDesc {
    std::string title;
    std::string class_name;  // the X11 window class; other instances find their windows by it
    // Client size; the position is the outer rectangle's top-left (absent: the system chooses).
    std::uint32_t client_width = 640, client_height = 480;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    // The private messages (ids from WM_APP) that other windows of the class may post or send to
    // this one; any other message from outside the process is ignored.
    std::vector<std::uint32_t> peer_messages;
};

// A second top-level window of the program (a detached panel): made and dropped on the window
// thread, its events go to a procedure of its own; its key and character events reach the main
// window's procedure, where the program's keyboard lives.
struct SubWindowDesc {
    std::string title;
    std::uint32_t client_width = 400, client_height = 300;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;  // outer top-left; absent: the system chooses
    bool is_topmost = false;
};

// The SDL window. Made hidden; `show` maps it. Its WindowOps act on it directly.
class Window final : public WindowOps {
public:
    // Initialises SDL's video subsystem (once per process) and creates the window. Main thread.
    static Result<std::unique_ptr<Window>> create(const WindowDesc& desc);
    ~Window() override;  // destroys the SDL window; closes the port
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::shared_ptr<MessagePort> port() const;
    std::shared_ptr<const WindowFacts> facts() const;
    // The SDL window, for making the GPU surface. Valid until this object is destroyed.
    SDL_Window* sdl_window() const;
    // Runs the message loop with `procedure` until a quit is posted; returns its exit code.
    int run(WindowProcedure& procedure);
    // The rectangles (as `window_rect` gives them) of the other windows of this window's class:
    // other instances.
    std::vector<Rect> other_windows_of_class() const;
    // Whether global hotkeys can be registered on this display system.
    bool has_global_hotkeys() const;

    // Sub windows, window thread only. `open_sub_window` shows the window without taking the
    // focus and returns its id; closing an id that is gone does nothing. The main window's
    // destruction closes the sub windows left.
    Result<std::uint32_t> open_sub_window(const SubWindowDesc& desc, std::unique_ptr<WindowProcedure> procedure);
    SDL_Window* sub_window(std::uint32_t id) const;
    void close_sub_window(std::uint32_t id);
    void set_sub_window_topmost(std::uint32_t id, bool on);

    Rect window_rect() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool has_frame() const override;
    void set_capture() override;
    void release_capture() override;
    void show(Show how) override;
    void bring_to_front() override;
    void set_frame(bool framed) override;
    void move_resize(const Rect& rect) override;
    void set_opacity(float opacity) override;
    std::int64_t default_procedure(const Message& message) override;
    bool post(Message message) override;
    void post_quit(int exit_code) override;
    void pump_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) override;
    std::vector<DisplayInfo> displays() const override;
    std::optional<DisplayInfo> window_display() const override;
    Result<void> register_hotkey(int id, const HotkeyChord& chord) override;
    void unregister_hotkey(int id) override;
    void set_text_input_area(const Rect& client_area) override;
    std::optional<std::string> clipboard_text() override;
    void hide_pointer() override;
    void warp_pointer(std::int32_t x, std::int32_t y) override;
    Result<void> set_click_through(bool on) override;
    std::vector<PeerWindow> windows_of_class() override;
    Result<void> post_to_window(std::uint64_t handle, const Message& message) override;
    std::optional<std::int64_t> send_to_window(std::uint64_t handle, const Message& message,
                                               std::chrono::milliseconds timeout) override;

    struct State;  // SDL handles, translator, X11 connection; defined in sdl_window.cpp

private:
    explicit Window(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Starts SDL's video subsystem once per process (later calls only report the first outcome).
// Main thread.
Result<void> start_video();
// Without a display SDL falls back to video drivers that show nothing ("offscreen", "dummy"). A
// window nobody can see is no window: true when SDL's video runs on such a driver without the
// SDL_VIDEODRIVER variable having asked for it. After SDL's video started; any thread.
bool runs_on_invisible_video_driver();
// The displays of the desktop, in the display system's order. After `start_video`; main thread.
std::vector<DisplayInfo> list_displays();

// The desktop's DPI (X11: the Xft.dpi resource); 96 when it is not set. Any thread.
float system_dpi();

// The pointer size the user chose, in pixels (X11: the Xcursor.size resource, else the
// XCURSOR_SIZE variable); absent when neither says. Any thread.
std::optional<std::uint32_t> pointer_size_setting();

// Waits for changes of the desktop's settings (X11: the resource database on the root window)
// on a display connection of its own. One thread.
class SettingsWatch {
public:
    // Fails when there is no X11 display to watch.
    static Result<std::unique_ptr<SettingsWatch>> open();
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;
    // Blocks until the settings changed; an error when the connection broke.
    Result<void> wait_for_change();
    // The pointer size as this connection reads it now.
    std::optional<std::uint32_t> pointer_size() const;

private:
    explicit SettingsWatch(void* display) : display_(display) {}
    void* display_;  // Display*
};

}  // namespace nuvra::platform::window
