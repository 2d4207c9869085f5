#include <algorithm>

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kFade{200};
constexpr std::size_t kShownAtOnce = 3;

// When the toast begins to fade out: fade-in plus its duration.
Clock::time_point fade_out_start(const ShownToast& toast) { return toast.start + kFade + toast.toast.duration; }

// `now - back`, or `now` when that would lie before the clock's origin.
Clock::time_point back_from(Clock::time_point now, Clock::duration back) {
    return now - Clock::time_point() < back ? now : now - back;
}

void take_content(ShownToast& entry, ToastRequest request) {
    entry.toast.text = std::move(request.text);
    entry.toast.detail = std::move(request.detail);
    entry.toast.duration = request.duration;
    entry.toast.kind = request.kind;
    entry.toast.urgent = request.urgent;
    entry.toast.second_surface_only = request.second_surface_only;
}

// Ease in and out: 2u^2 below one half, else 1 - 2(1 - u)^2.
float ease(float u) { return u < 0.5f ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u); }

}  // namespace

void ToastList::prune(Clock::time_point now) {
    std::erase_if(entries_, [&](const ShownToast& toast) {
        return now - toast.start >= toast.toast.duration + 2 * kFade;
    });
}

void ToastList::push(ToastRequest request, Clock::time_point now) {
    prune(now);
    is_changed_ = true;
    for (ShownToast& same : entries_) {
        if (same.toast.id != request.id) continue;
        if (now < same.start) {  // still waiting for its turn: keep its place
            take_content(same, std::move(request));
            return;
        }
        if (now < fade_out_start(same)) {  // showing: new text, full time again, no new fade-in
            take_content(same, std::move(request));
            same.start = back_from(now, kFade);
            return;
        }
        // Fading out: let it finish and look further.
    }
    Clock::time_point start = now;
    if (!request.urgent && entries_.size() >= kShownAtOnce) {
        std::vector<Clock::time_point> fade_outs;
        for (const ShownToast& toast : entries_) fade_outs.push_back(fade_out_start(toast));
        std::sort(fade_outs.begin(), fade_outs.end());
        start = std::max(now, fade_outs[fade_outs.size() - kShownAtOnce]);
    }
    entries_.push_back({std::move(request), start});
}

void ToastList::dismiss(std::size_t index, Clock::time_point now) {
    if (index >= entries_.size()) return;
    ShownToast& toast = entries_[index];
    toast.start = back_from(now, toast.toast.duration + kFade);
}

ToastLook toast_look(const ShownToast& toast, Clock::time_point now) {
    using FloatMs = std::chrono::duration<float, std::milli>;
    if (now < toast.start) return {};
    const float e = FloatMs(now - toast.start).count();
    const float fade = FloatMs(kFade).count();
    const float full = FloatMs(toast.toast.duration).count() + fade;
    if (e < fade) {
        const float alpha = ease(e / fade);
        return {alpha, 1 - alpha, false};
    }
    if (e < full) return {1, 0, false};
    if (e < full + fade) {
        const float q = ease((e - full) / fade);
        return {1 - q, -q, true};
    }
    return {0, 0, true};
}

std::vector<VisibleToast> ToastList::visible(Clock::time_point now, bool ui_hidden, bool main_surface) const {
    std::vector<VisibleToast> shown;
    for (const ShownToast& toast : entries_) {
        if (ui_hidden && !toast.toast.urgent) continue;
        if (main_surface && toast.toast.second_surface_only) continue;
        const float alpha = toast_look(toast, now).alpha;
        if (alpha > 0.0f) shown.push_back({&toast, alpha});
    }
    return shown;
}

}  // namespace nuvra::ui::toasts
