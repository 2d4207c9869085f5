// Pointer messages: moves, buttons with their capture, the wheel, the click gate, the pointer
// lock and the mapping of client pixels to UI coordinates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "native/shell/wnd_proc.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr double kKatangaEyeShare = 0.4897959232330322;  // 24/49 in single precision: 2205 lines give 1080

std::int32_t to_ui_int(double value) {
    if (std::isnan(value)) return 0;
    if (value > 2147483520.0) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::round(value));
}

template <class T, class F>
void update(std::atomic<T>& value, F change) {
    T current = value.load();
    while (!value.compare_exchange_weak(current, change(current))) {
    }
}

Point ui_point(const SharedWindowState& state, float ui_scale, std::int64_t lparam) {
    return client_to_ui(&state, ui_scale, pw::lparam_x(lparam), pw::lparam_y(lparam));
}

}  // namespace

Point client_to_ui(const SharedWindowState* state, float ui_scale, std::int32_t x, std::int32_t y) {
    if (!state) return {x, y};
    const Extent size = state->window.client_size;
    const double width = static_cast<double>(size.width), height = static_cast<double>(size.height);
    const OutputMode mode = state->output.output_mode;
    const bool ui_3d = state->output.fullscreen ? state->output.ui_3d_fullscreen : state->output.ui_3d_windowed;
    double eye_width = width, eye_height = height;
    if (ui_3d && mode == OutputMode::SbsFull) eye_width = std::max(1.0, std::floor(width / 2));
    if (ui_3d && mode == OutputMode::TbFull) eye_height = std::max(1.0, std::floor(height / 2));
    if (ui_3d && mode == OutputMode::Katanga) eye_height = std::max(1.0, std::round(height * kKatangaEyeShare));
    const double h = eye_height;
    const double s = std::isfinite(ui_scale) && ui_scale > 0 ? ui_scale : 1.0;
    double k = 1.0;
    if (h != 0 && eye_width != 0) {
        const double t = std::max(h / 1080.0, s);
        k = h / std::max(h / t, 480.0) * 1.125;
    }
    if (!(k > 0)) return {x, y};
    const double ux = x * eye_width / std::max(width, 1.0), uy = y * eye_height / std::max(height, 1.0);
    return {to_ui_int(ux / k), to_ui_int(uy / k)};
}

bool pointer_gate(SharedWindowState& state, bool is_move, std::int32_t x, std::int32_t y) {
    PointerBlock& pointer = state.pointer;
    if (!pointer.click_gate) {
        if (is_move) pointer.gate_anchor = Point{x, y};
        return true;
    }
    const std::uint32_t outstanding = state.buttons.left_down_count - state.buttons.left_up_count;
    if (static_cast<std::int32_t>(outstanding) > 0) return false;  // a left press is still down
    if (!is_move) {
        pointer.click_gate = false;
        return true;
    }
    const Point anchor = pointer.gate_anchor;
    if (std::abs(static_cast<std::int64_t>(x) - anchor.x) + std::abs(static_cast<std::int64_t>(y) - anchor.y) < 3) return false;
    pointer.gate_anchor = Point{x, y};
    pointer.click_gate = false;
    return true;
}

void apply_wheel(SharedWindowState& state, std::int32_t delta) {
    WheelBlock& wheel = state.wheel;
    if (!wheel.lkey_held) {
        wheel.wheel_delta += delta;
        return;
    }
    wheel.lkey_wheel_used = true;
    std::int32_t sum = 0;
    update(wheel.lkey_notch_rest, [&](std::int32_t rest) {
        sum = rest + delta;
        return sum % pw::kWheelDelta;
    });
    const std::int32_t notches = sum / pw::kWheelDelta;
    if (notches == 0) return;
    if (state.keys.alt_held) {
        update(wheel.lkey_mode, [&](std::uint8_t mode) {
            const int base = mode > 3 ? 0 : mode;
            return static_cast<std::uint8_t>(((base + notches) % 4 + 4) % 4);
        });
        return;
    }
    update(wheel.lkey_value, [&](float value) {
        const float v = std::isfinite(value) ? value : 0.0f;
        const float next = std::clamp(std::round(2 * v) / 2 + notches / 2.0f, 0.0f, 3.0f);
        return std::round(2 * next) / 2;
    });
}

void RenderWndProc::on_mouse_move(std::int32_t x, std::int32_t y, SharedWindowState& state) {
    PointerBlock& pointer = state.pointer;
    const float scale = context_->ui_scale;
    if (pointer.pointer_lock) {
        // Relative mode: the pointer stays at its anchor while a virtual one follows the hand.
        if (lock_anchor_.anchored) {
            lock_anchor_.virtual_x += x - lock_anchor_.anchor_x;
            lock_anchor_.virtual_y += y - lock_anchor_.anchor_y;
        } else {
            lock_anchor_ = {true, x, y, x, y};
        }
        pointer.locked_pointer_pos = client_to_ui(&state, scale, lock_anchor_.virtual_x, lock_anchor_.virtual_y);
        pointer.pointer_lock_anchored = true;
        window_.warp_pointer(lock_anchor_.anchor_x, lock_anchor_.anchor_y);
        return;
    }
    lock_anchor_.anchored = false;
    pointer.pointer_lock_anchored = false;
    const Point ui = client_to_ui(&state, scale, x, y);
    pointer_gate(state, true, ui.x, ui.y);  // a move only opens the gate
    pointer.pointer_pos = ui;
    pointer.pointer_moved = true;
    pointer.pointer_inside = true;
}

void RenderWndProc::on_button_press(const pw::Message& message, SharedWindowState& state) {
    ButtonBlock& buttons = state.buttons;
    PointerBlock& pointer = state.pointer;
    const Point p = ui_point(state, context_->ui_scale, message.lparam);
    switch (message.id) {
        case pw::WM_LBUTTONDOWN: case pw::WM_LBUTTONDBLCLK:
            if (message.id == pw::WM_LBUTTONDOWN) pointer.left_press_activated = pointer.activation_click_pending.exchange(false);
            pointer.pointer_pos = p;
            buttons.left_press_pos = p;
            pointer.pointer_moved = true;
            ++buttons.left_down_count;
            ++(message.id == pw::WM_LBUTTONDOWN ? buttons.left_click_down_count : buttons.left_double_count);
            left_held_ = true;
            break;
        case pw::WM_RBUTTONDOWN: case pw::WM_RBUTTONDBLCLK:
            buttons.right_press_pos = p;
            ++buttons.right_down_count;
            if (message.id == pw::WM_RBUTTONDBLCLK) ++buttons.right_double_count;
            right_held_ = true;
            break;
        default:  // the middle button
            buttons.middle_press_pos = p;
            ++buttons.middle_down_count;
            middle_held_ = true;
            break;
    }
    window_.set_capture();
}

void RenderWndProc::on_button_release(const pw::Message& message, SharedWindowState& state) {
    ButtonBlock& buttons = state.buttons;
    if (message.id == pw::WM_LBUTTONUP) {
        buttons.left_release_pos = ui_point(state, context_->ui_scale, message.lparam);
        ++buttons.left_up_count;
        ++buttons.left_release_count;
        left_held_ = false;  // before the capture goes, so WM_CAPTURECHANGED adds no second release
    } else if (message.id == pw::WM_RBUTTONUP) {
        ++buttons.right_up_count;
        right_held_ = false;
    } else {
        ++buttons.middle_up_count;
        middle_held_ = false;
    }
    window_.release_capture();
}

// The releases that will never come, for buttons still held when the capture went.
void RenderWndProc::on_capture_changed(SharedWindowState& state) {
    ButtonBlock& buttons = state.buttons;
    if (std::exchange(left_held_, false)) {
        buttons.left_release_pos = state.pointer.pointer_pos.load();
        ++buttons.left_up_count;
        ++buttons.left_release_count;
    }
    if (std::exchange(right_held_, false)) ++buttons.right_up_count;
    if (std::exchange(middle_held_, false)) ++buttons.middle_up_count;
}

std::int64_t RenderWndProc::pointer_message(const pw::Message& message, SharedWindowState& state) {
    const bool popup = state.output.popup_owns_input;
    const int x = pw::lparam_x(message.lparam), y = pw::lparam_y(message.lparam);
    auto button_gate = [&] { return pointer_gate(state, false, x, y); };
    switch (message.id) {
        case pw::WM_MOUSEMOVE:
            if (!popup) on_mouse_move(x, y, state);
            return 0;
        case pw::WM_RBUTTONDOWN: case pw::WM_RBUTTONDBLCLK:
            if (state.ui.crop_mode) return 0;  // the crop tool owns the right button
            [[fallthrough]];
        case pw::WM_LBUTTONDOWN: case pw::WM_LBUTTONDBLCLK: case pw::WM_MBUTTONDOWN:
            if (!popup && button_gate()) on_button_press(message, state);
            return 0;
        case pw::WM_LBUTTONUP: case pw::WM_RBUTTONUP: case pw::WM_MBUTTONUP:
            if (button_gate()) on_button_release(message, state);
            return 0;
        case pw::WM_CAPTURECHANGED: on_capture_changed(state); return 0;
        case pw::WM_MOUSEWHEEL: {
            if (popup || state.ui.crop_mode) return 0;
            const int delta = pw::wheel_delta(message.wparam);
            if (delta != 0 && button_gate()) apply_wheel(state, delta);
            return 0;
        }
        case pw::WM_MOUSELEAVE:
            if (!popup && !state.pointer.click_gate) state.pointer.pointer_inside = false;
            return 0;
        case pw::WM_MOUSEACTIVATE:
            // The layer sends this only for the left press that activated the window.
            if (!popup && message.lparam == pw::kClientLeftPressActivation) state.pointer.activation_click_pending = true;
            return window_.default_procedure(message);
        default: return window_.default_procedure(message);
    }
}

}  // namespace nuvra::native::shell
