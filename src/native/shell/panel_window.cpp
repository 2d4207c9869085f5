#include "native/shell/panel_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::native::shell {
namespace {

namespace pw = platform::window;
constexpr const char* kLogTarget = "nuvra::native::shell::panel_window";
constexpr auto kOpenWait = std::chrono::seconds(5);

struct PanelFacts {
    std::string_view name, title_key;
    PanelSize size;
};
constexpr PanelFacts kPanels[kPanelKindCount] = {
    {"inspector", "editor.window.title", {440, 900}},   {"playlist", "playlistPanel.title", {440, 900}},
    {"settings", "settings.title", {800, 900}},         {"performance", "", {360, 900}},
    {"controls", "controls.window.title", {1000, 380}}, {"subtitle-lines", "subtitleLines.title", {440, 900}},
};

const PanelFacts& facts_of(PanelKind kind) { return kPanels[static_cast<std::size_t>(kind)]; }

std::string panel_title(PanelKind kind) {
    const PanelFacts& facts = facts_of(kind);
    return facts.title_key.empty() ? std::string("Performance") : i18n::tr(facts.title_key).str();
}

// Beside the render window's right edge, or where the panel was last; `scale` is the DPI scale.
pw::SubWindowDesc placement(const PanelWindowBlock& block, const pw::WindowFacts& facts, PanelKind kind, float scale) {
    const PanelSize size = facts_of(kind).size;
    const Extent client = facts.client_size;
    const Point origin = facts.client_origin;
    const auto scaled = [&](std::uint32_t v) { return static_cast<std::uint32_t>(std::lround(static_cast<double>(v) * scale)); };
    pw::SubWindowDesc desc{.title = panel_title(kind), .client_width = scaled(size.width),
                           .client_height = std::min(scaled(size.height), std::max(client.height, 1u))};
    if (block.position_known) {
        const Point at = block.window_position;
        desc.position = std::pair(at.x, at.y);
    } else {
        desc.position = std::pair(origin.x + static_cast<std::int32_t>(client.width) + 8, origin.y);
    }
    desc.is_topmost = block.always_on_top;
    return desc;
}

class SdlPanelWindow final : public PanelWindowHandle {
public:
    SdlPanelWindow(std::shared_ptr<pw::MessagePort> port, pw::Window* window, std::uint32_t id, SDL_Window* sdl, PanelKind kind)
        : port_(std::move(port)), window_(window), id_(id), sdl_(sdl), kind_(kind) {}
    ~SdlPanelWindow() override {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> closed = done->get_future();
        pw::Window* window = window_;
        const std::uint32_t id = id_;
        if (!port_->post_task([window, id, done] {
                window->close_sub_window(id);
                done->set_value();
            }))
            return;  // the window thread has ended; the render window's end closes it
        if (closed.wait_for(kOpenWait) != std::future_status::ready)
            NUVRA_LOG_WARN(kLogTarget, "{} window: the window thread did not close it in time", panel_kind_name(kind_));
    }
    SDL_Window* window_handle() const override { return sdl_; }
    void set_topmost(bool on) override {
        pw::Window* window = window_;
        const std::uint32_t id = id_;
        port_->post_task([window, id, on] { set_panel_topmost(*window, id, on); });
    }

private:
    std::shared_ptr<pw::MessagePort> port_;
    pw::Window* window_;
    std::uint32_t id_;
    SDL_Window* sdl_;
    PanelKind kind_;
};

}  // namespace

std::string_view panel_kind_name(PanelKind kind) { return facts_of(kind).name; }
PanelSize panel_default_size(PanelKind kind) { return facts_of(kind).size; }

std::int64_t PanelWndProc::handle(const pw::Message& message) {
    PanelWindowBlock& b = block();
    switch (message.id) {
        case pw::WM_SIZE:
            if (message.wparam != pw::SIZE_MINIMIZED) {
                const auto packed = static_cast<std::uint64_t>(message.lparam);
                b.client_size = Extent{static_cast<std::uint32_t>(packed & 0xFFFF), static_cast<std::uint32_t>((packed >> 16) & 0xFFFF)};
            }
            return 0;
        case pw::WM_SETFOCUS:
            state_.pointer.keyboard_focus =
                static_cast<FocusedWindow>(static_cast<std::uint8_t>(FocusedWindow::PanelWindow) + static_cast<std::uint8_t>(kind_));
            return 0;
        case pw::WM_KILLFOCUS: {
            auto mine = static_cast<FocusedWindow>(static_cast<std::uint8_t>(FocusedWindow::PanelWindow) + static_cast<std::uint8_t>(kind_));
            state_.pointer.keyboard_focus.compare_exchange_strong(mine, FocusedWindow::None);
            return 0;
        }
        case pw::WM_MOUSEMOVE:
            b.pointer_position = Point{pw::lparam_x(message.lparam), pw::lparam_y(message.lparam)};
            b.pointer_inside = true;
            return 0;
        case pw::WM_LBUTTONDOWN: case pw::WM_LBUTTONDBLCLK:
            b.pointer_position = Point{pw::lparam_x(message.lparam), pw::lparam_y(message.lparam)};
            b.pointer_inside = true;
            ++b.left_down_count;
            left_held_ = true;
            return 0;
        case pw::WM_LBUTTONUP:
            left_held_ = false;
            ++b.left_up_count;
            return 0;
        case pw::WM_RBUTTONDOWN:
            ++b.right_down_count;
            return 0;
        case pw::WM_MOUSEWHEEL:
            b.wheel_delta += pw::wheel_delta(message.wparam);
            ++b.wheel_count;
            return 0;
        case pw::WM_CAPTURECHANGED:
            if (std::exchange(left_held_, false)) ++b.left_up_count;  // a release the window will not see
            return 0;
        case pw::WM_MOUSELEAVE: b.pointer_inside = false; return 0;
        case pw::WM_CLOSE: b.close_requested = true; return 0;  // the render thread decides
        default: return 0;
    }
}

void set_panel_topmost(pw::Window& window, std::uint32_t id, bool on) {
    window.set_sub_window_topmost(id, on);
    NUVRA_LOG_DEBUG_F(kLogTarget, ({{"topmost", on}}), "panel window z-order changed");
}

std::unique_ptr<PanelWindowHandle> open_panel_window(std::shared_ptr<pw::MessagePort> port, pw::Window* window,
                                                     std::shared_ptr<const pw::WindowFacts> facts, SharedWindowState& state,
                                                     PanelKind kind, float dpi_scale) {
    const std::string_view name = panel_kind_name(kind);
    if (!window) {
        NUVRA_LOG_WARN(kLogTarget, "{} window did not open: no render window", name);
        return nullptr;
    }
    PanelWindowBlock& block = state.panel_windows[static_cast<std::size_t>(kind)];
    block.close_requested = false;
    const pw::SubWindowDesc desc = placement(block, *facts, kind, dpi_scale);
    using Opened = std::pair<std::uint32_t, SDL_Window*>;
    auto answer = std::make_shared<std::promise<Result<Opened>>>();
    std::future<Result<Opened>> opened = answer->get_future();
    SharedWindowState* shared = &state;
    if (!port->post_task([window, desc, shared, kind, answer] {
            auto id = window->open_sub_window(desc, std::make_unique<PanelWndProc>(*shared, kind));
            if (!id) return answer->set_value(std::unexpected(id.error()));
            answer->set_value(Opened{*id, window->sub_window(*id)});
        })) {
        NUVRA_LOG_WARN(kLogTarget, "{} window did not open: the window thread has ended", name);
        return nullptr;
    }
    if (opened.wait_for(kOpenWait) != std::future_status::ready) {
        NUVRA_LOG_WARN(kLogTarget, "{} window did not open: no answer within 5 s", name);
        return nullptr;
    }
    Result<Opened> result = opened.get();
    if (!result) {
        NUVRA_LOG_WARN(kLogTarget, "{} window did not open: {}", name, result.error().text());
        return nullptr;
    }
    block.client_size = Extent{desc.client_width, desc.client_height};
    block.dpi_scale = dpi_scale > 0 ? dpi_scale : 1.0f;
    NUVRA_LOG_INFO(kLogTarget, "{} window opened: {}x{}", name, desc.client_width, desc.client_height);
    return std::make_unique<SdlPanelWindow>(std::move(port), window, result->first, result->second, kind);
}

}  // namespace nuvra::native::shell
