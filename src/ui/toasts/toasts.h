// Toasts: short notices drawn over the picture for a few seconds. Any thread queues one on the
// `ToastQueue`; once a frame the render loop drains the queue into the UI's `ToastList`, which
// replaces a toast of the same id, holds back a fourth one and fades each in and out.
// Depends on core only. `ToastQueue` is safe from any thread; a `ToastList` has one owner thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvra::ui::toasts {

using Clock = std::chrono::steady_clock;

// Short toasts show for 3 s, long ones for 8 s. Any byte other than 1 counts as short.
enum class ToastKind : std::uint8_t { Short = 0, Long = 1 };
ToastKind toast_kind_from_byte(std::uint8_t kind);
std::chrono::milliseconds toast_duration(ToastKind kind);

// One queued notice; the queue owns it until the render loop takes it.
struct QueuedToast {
    std::string text;                   // already translated, placeholders filled
    std::optional<std::string> detail;  // shown under the message, e.g. the cause of a failure
    std::string_view id;                // static text ("rotate"); a newer toast of this id replaces an older one
    ToastKind kind = ToastKind::Short;
    bool urgent = false;                // shown at once even with three up, and while the UI is hidden
    // How long it shows; none: by its kind. The render side's own short notices set it.
    std::optional<std::chrono::milliseconds> duration;
};

class ToastQueue {
public:
    // Appends at the end; holds the lock only for the append. Any thread.
    void push(QueuedToast toast);
    // Moves every entry, in order, to the end of `out`; the queue keeps its storage. Render thread.
    void drain_into(std::vector<QueuedToast>& out);

private:
    std::mutex mutex_;  // leaf lock, guards items_
    std::vector<QueuedToast> items_;
};

// Queues `text` (copied when borrowed) with the given kind byte, no detail, not urgent.
void push_toast(ToastQueue& queue, std::string text, std::uint8_t kind, std::string_view id);
// Queues an owned text as a long toast, no detail, not urgent.
void push_toast_owned(ToastQueue& queue, std::string text, std::string_view id);

// What the UI's list is asked to show (the arguments of `toast_push_text`).
struct ToastRequest {
    std::string text;
    std::optional<std::string> detail;
    std::string_view id;
    ToastKind kind = ToastKind::Short;
    std::chrono::milliseconds duration{3000};
    bool urgent = false;
    bool second_surface_only = false;  // drawn only on the second UI surface
};

// A toast in the UI's list. Its life from `start`: 200 ms fade-in, `duration` fully shown,
// 200 ms fade-out; it is pruned once `duration` + 400 ms have passed. A kind other than Short
// draws in the error colours.
struct ShownToast {
    ToastRequest toast;
    Clock::time_point start;
};

struct VisibleToast {
    const ShownToast* entry;
    float alpha;  // 0..1 from the fades
};

// The UI's toast list, owned by the render thread: the state behind drawing.
class ToastList {
public:
    // `toast_push_text`: prunes, then lets the first toast of the same id that is not fading out
    // take the new content (keeping a future start, or restarting a showing one fully visible at
    // once), else appends; a non-urgent toast beyond the third waits until the third-latest
    // fade-out of the list begins, so that at most three show fully at once.
    void push(ToastRequest request, Clock::time_point now);
    // Removes toasts whose start lies their own duration + 400 ms or more in the past.
    void prune(Clock::time_point now);
    // Starts the toast's fade-out at once (a press on it).
    void dismiss(std::size_t index, Clock::time_point now);
    // Whether a push happened since the last call; clears the mark.
    bool take_changed() { return std::exchange(is_changed_, false); }
    // Live toasts at `now` in list order with their fade alpha. While `ui_hidden` only urgent ones;
    // second-surface-only toasts are left out on the main surface.
    std::vector<VisibleToast> visible(Clock::time_point now, bool ui_hidden, bool main_surface = true) const;
    const std::vector<ShownToast>& entries() const { return entries_; }

private:
    std::vector<ShownToast> entries_;
    bool is_changed_ = false;
};

// Where a toast is in its life at `now`: its alpha (eased in and out), how far it has slid (1 at
// the start of the fade-in, 0 while shown, down to -1 at the end of the fade-out) and whether it
// is fading out. Alpha is 0 before its start and after its fade-out.
struct ToastLook {
    float alpha = 0;
    float slide = 0;
    bool is_fading_out = false;
};
ToastLook toast_look(const ShownToast& toast, Clock::time_point now);

// The render loop's once-a-frame drain: hands every queued toast, in order, to `list` with the
// clock read for each entry, for its own duration when it has one, else a long toast for 8 s and
// any other for 3 s.
void drain_toast_queue(ToastQueue& queue, ToastList& list,
                       const std::function<Clock::time_point()>& now = Clock::now);

}  // namespace nuvra::ui::toasts
