// Test stand-ins for the window (what the window procedure asks of it) and for the render
// loop's Win32Shell, recording what they were asked to do.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "native/shell/win32_shell.h"
#include "native/shell/wnd_proc.h"
#include "platform/window/window.h"
#include "ui/toasts/toasts.h"

namespace nuvra::native::shell::test {

namespace pw = platform::window;

class FakeWindow final : public pw::WindowOps {
public:
    pw::WindowProcedure* procedure = nullptr;  // for the messages the window sends itself
    pw::Rect outer{100, 100, 740, 500};
    bool minimized = false, maximized = false, framed = true;
    bool captured = false, destroyed = false;
    float opacity = 1.0f;
    std::optional<int> quit_code;
    std::vector<pw::Message> posted;
    std::vector<std::uint32_t> defaulted;  // ids given to default processing
    std::vector<std::string> calls;
    std::vector<pw::DisplayInfo> display_list{
        {.index = 0, .name = "HDMI-1", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}, .primary = true},
        {.index = 1, .name = "DP-1", .bounds = {1920, 0, 4480, 1440}, .work_area = {1920, 0, 4480, 1440}}};
    int pumps = 0;
    std::function<void()> during_pump;  // what "the render thread" does while the loop pumps
    std::map<int, Result<void>> hotkey_results;
    std::map<int, pw::HotkeyChord> hotkeys;
    std::optional<std::string> clipboard;
    std::optional<pw::Rect> text_area;

    pw::Rect window_rect() const override { return outer; }
    bool is_minimized() const override { return minimized; }
    bool is_maximized() const override { return maximized; }
    bool has_frame() const override { return framed; }
    void set_capture() override { captured = true; }
    void release_capture() override {
        if (!std::exchange(captured, false)) return;
        if (procedure) procedure->handle({.id = pw::WM_CAPTURECHANGED});
    }
    void show(Show how) override {
        if (how == Show::Maximize) maximized = true;
        if (how == Show::Restore) maximized = minimized = false;
        if (how == Show::Minimize) minimized = true;
        calls.push_back("show " + std::to_string(static_cast<int>(how)));
    }
    void bring_to_front() override { calls.push_back("front"); }
    void set_frame(bool on) override { framed = on; }
    void move_resize(const pw::Rect& rect) override { outer = rect; }
    void set_opacity(float value) override { opacity = value; }
    std::int64_t default_procedure(const pw::Message& message) override {
        defaulted.push_back(message.id);
        if (message.id == pw::WM_CLOSE && !destroyed) {
            destroyed = true;
            if (procedure) procedure->handle({.id = pw::WM_DESTROY});
        }
        return 0;
    }
    bool post(pw::Message message) override {
        posted.push_back(std::move(message));
        return true;
    }
    void post_quit(int code) override { quit_code = code; }
    void pump_until(std::chrono::steady_clock::time_point, const std::function<bool()>& done) override {
        ++pumps;
        if (during_pump) during_pump();
        done();
    }
    std::vector<pw::DisplayInfo> displays() const override { return display_list; }
    std::optional<pw::DisplayInfo> window_display() const override {
        const auto* d = pw::display_for_rect(display_list, outer, true);
        return d ? std::optional(*d) : std::nullopt;
    }
    Result<void> register_hotkey(int id, const pw::HotkeyChord& chord) override {
        if (auto it = hotkey_results.find(id); it != hotkey_results.end() && !it->second) return it->second;
        hotkeys[id] = chord;
        return {};
    }
    void unregister_hotkey(int id) override { hotkeys.erase(id); }
    void set_text_input_area(const pw::Rect& area) override { text_area = area; }
    std::optional<std::string> clipboard_text() override { return clipboard; }
    void hide_pointer() override {}
    std::optional<Result<void>> click_through_result;  // none: switching works
    bool click_through = false;
    Result<void> set_click_through(bool on) override {
        calls.push_back(on ? "click-through on" : "click-through off");
        if (click_through_result && !*click_through_result) return *click_through_result;
        click_through = on;
        return {};
    }
    void warp_pointer(std::int32_t x, std::int32_t y) override {
        calls.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
    }

    // Other instances: the windows of the class (empty: none are known, as without X11), each
    // other window's answer to a sent message (absent: it does not answer), and what reached them.
    std::vector<PeerWindow> peers;
    std::map<std::uint64_t, std::optional<std::int64_t>> peer_answers;
    std::vector<std::uint64_t> gone_peers;
    struct PeerMessage {
        std::uint64_t handle = 0;
        std::uint32_t id = 0;
        std::uint64_t wparam = 0;
        bool operator==(const PeerMessage&) const = default;
    };
    std::vector<PeerMessage> sent_to_peers, posted_to_peers;
    std::vector<PeerWindow> windows_of_class() override { return peers; }
    Result<void> post_to_window(std::uint64_t handle, const pw::Message& message) override {
        if (std::ranges::find(gone_peers, handle) != gone_peers.end()) return fail(ErrorKind::NotFound, "the window is gone");
        posted_to_peers.push_back({handle, message.id, message.wparam});
        return {};
    }
    std::optional<std::int64_t> send_to_window(std::uint64_t handle, const pw::Message& message,
                                               std::chrono::milliseconds) override {
        sent_to_peers.push_back({handle, message.id, message.wparam});
        const auto it = peer_answers.find(handle);
        return it == peer_answers.end() ? std::nullopt : it->second;
    }

    std::vector<std::uint32_t> posted_ids() const {
        std::vector<std::uint32_t> ids;
        for (const auto& m : posted) ids.push_back(m.id);
        return ids;
    }
};

class FakeShell final : public Win32Shell {
public:
    std::vector<std::string> calls;

    SDL_Window* window_handles() const override { return nullptr; }
    void toggle_fullscreen() override { calls.push_back("toggle_fullscreen"); }
    void wake() override {}
    float dpi_scale() const override { return 1.0f; }
    std::pair<std::uint32_t, std::uint32_t> query_client_size() const override { return {2, 2}; }
    std::chrono::nanoseconds double_click_time() const override { return std::chrono::milliseconds(500); }
    void raise_render_priority() override {}
    std::unique_ptr<FrameTimer> create_frame_timer() override { return nullptr; }
    std::vector<display::OutputDescription> describe_outputs() const override { return {}; }
    std::uint32_t display_generation() const override { return 0; }
    float refresh_rate_hz() override { return 60.0f; }
    std::optional<DisplayColourReport> display_colour() override { return std::nullopt; }
    void request_fullscreen_switch() override { calls.push_back("request_fullscreen_switch"); }
    void request_fullscreen() override { calls.push_back("request_fullscreen"); }
    void reapply_fullscreen() override {}
    void reregister_hotkeys() override {}
    void unregister_hotkeys() override {}
    void set_taskbar_progress(std::uint8_t, std::int64_t) override {}
    void set_ime_area(const std::optional<std::array<float, 4>>&) override {}
    void mark_gpu_answered() override {}
    std::optional<CursorPosition> cursor_position() const override { return std::nullopt; }
    SystemDialogGuard begin_system_dialog() override { return {}; }
};

// A window procedure over a fake window, a fake shell and its own published state.
struct ProcedureFixture {
    FakeWindow window;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::unique_ptr<SharedStateCell> cell = std::make_unique<SharedStateCell>();  // one per fixture
    std::shared_ptr<ShellContext> context = [this] {
        auto context = std::make_shared<ShellContext>();
        context->cell = cell.get();
        return context;
    }();
    std::vector<std::string> questions;  // links the user was asked about
    bool agree_to_links = false;
    int fatal_messages_shown = 0;
    std::vector<display::OutputDescription> outputs;
    std::vector<TaskbarProgress> taskbar;  // the launcher button's states as shown
    RenderWndProc procedure{window, context, shell,
                            WndProcServices{.confirm_link = [this](const platform::url_protocol::LinkQuestion&) {
                                                questions.push_back("asked");
                                                return agree_to_links;
                                            },
                                            .show_pending_fatal_message = [this] { ++fatal_messages_shown; },
                                            .open_help = {},
                                            .outputs = [this] { return outputs; },
                                            .taskbar_progress = [this](const TaskbarProgress& p) { taskbar.push_back(p); }}};

    ProcedureFixture() { window.procedure = &procedure; }
    SharedWindowState& publish() {
        context->cell->publish(std::make_shared<SharedWindowState>());
        return *context->cell->get();
    }
    std::int64_t send(pw::Message message) { return procedure.handle(message); }
    std::int64_t send(std::uint32_t id, std::uint64_t wparam = 0, std::int64_t lparam = 0, pw::KeyModifiers mods = {}) {
        pw::Message message;
        message.id = id;
        message.wparam = wparam;
        message.lparam = lparam;
        message.modifiers = mods;
        return procedure.handle(message);
    }
    // A key press and release as the layer delivers them.
    void tap(std::uint16_t virtual_key, pw::KeyModifiers mods = {}) {
        const bool system = mods.alt || virtual_key == pw::vk::F10;
        send(system ? pw::WM_SYSKEYDOWN : pw::WM_KEYDOWN, virtual_key, pw::key_lparam(0, mods.alt, false, false), mods);
        send(system ? pw::WM_SYSKEYUP : pw::WM_KEYUP, virtual_key, pw::key_lparam(0, mods.alt, true, true), mods);
    }
};

// The queued toasts as "id: text", emptying the queue.
inline std::vector<std::string> take_toast_texts(ui::toasts::ToastQueue& queue) {
    std::vector<ui::toasts::QueuedToast> queued;
    queue.drain_into(queued);
    std::vector<std::string> out;
    for (const auto& t : queued) out.push_back(std::string(t.id) + ": " + t.text);
    return out;
}

}  // namespace nuvra::native::shell::test
