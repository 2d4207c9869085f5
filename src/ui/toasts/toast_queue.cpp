#include <iterator>

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {

ToastKind toast_kind_from_byte(std::uint8_t kind) { return kind == 1 ? ToastKind::Long : ToastKind::Short; }

std::chrono::milliseconds toast_duration(ToastKind kind) {
    return std::chrono::milliseconds(kind == ToastKind::Long ? 8000 : 3000);
}

void ToastQueue::push(QueuedToast toast) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(toast));  // unbounded: the render loop empties it every frame
}

void ToastQueue::drain_into(std::vector<QueuedToast>& out) {
    std::lock_guard lock(mutex_);
    out.insert(out.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
}

void push_toast(ToastQueue& queue, std::string text, std::uint8_t kind, std::string_view id) {
    queue.push({.text = std::move(text), .id = id, .kind = toast_kind_from_byte(kind)});
}

void push_toast_owned(ToastQueue& queue, std::string text, std::string_view id) {
    queue.push({.text = std::move(text), .id = id, .kind = ToastKind::Long});
}

void drain_toast_queue(ToastQueue& queue, ToastList& list, const std::function<Clock::time_point()>& now) {
    std::vector<QueuedToast> taken;
    queue.drain_into(taken);
    for (QueuedToast& toast : taken) {
        const ToastKind kind = toast.kind == ToastKind::Long ? ToastKind::Long : ToastKind::Short;
        list.push({.text = std::move(toast.text),
                   .detail = std::move(toast.detail),
                   .id = toast.id,
                   .kind = kind,
                   .duration = toast.duration.value_or(toast_duration(kind)),
                   .urgent = toast.urgent,
                   .second_surface_only = false},
                  now());
    }
}

}  // namespace nuvra::ui::toasts
