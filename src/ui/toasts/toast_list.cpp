#include <algorithm>

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kFade{200};
constexpr std::size_t kShownAtOnce = 3;

// The end of a toast's full time: fade-in plus its duration; the fade-out follows.
Clock::time_point full_time_end(const ShownToast& toast) { return toast.start + kFade + toast.toast.duration; }

void take_content(ShownToast& entry, ToastRequest request) {
    entry.toast.text = std::move(request.text);
    entry.toast.detail = std::move(request.detail);
    entry.toast.duration = request.duration;
    entry.toast.kind = request.kind;
    entry.toast.urgent = request.urgent;
    entry.toast.second_surface_only = request.second_surface_only;
}

}  // namespace

void ToastList::prune(Clock::time_point now) {
    std::erase_if(entries_, [&](const ShownToast& toast) {
        return now - toast.start >= toast.toast.duration + 2 * kFade;
    });
}

void ToastList::push(ToastRequest request, Clock::time_point now) {
    prune(now);
    const auto same_id = std::find_if(entries_.rbegin(), entries_.rend(),
                                      [&](const ShownToast& toast) { return toast.toast.id == request.id; });
    if (same_id != entries_.rend()) {
        if (same_id->start > now) {  // still waiting for its turn: keep its place
            take_content(*same_id, std::move(request));
            return;
        }
        if (now - same_id->start < same_id->toast.duration + kFade) {  // showing: new text, full time again
            take_content(*same_id, std::move(request));
            same_id->start = now - kFade;
            return;
        }
        // Already fading out: let it finish and add the new one.
    }
    Clock::time_point start = now;
    if (entries_.size() >= kShownAtOnce && !request.urgent)
        start = std::max(now, full_time_end(entries_[entries_.size() - kShownAtOnce]));
    entries_.push_back({std::move(request), start});
}

float toast_alpha(const ShownToast& toast, Clock::time_point now) {
    using FloatMs = std::chrono::duration<float, std::milli>;
    if (now < toast.start) return 0.0f;
    const milliseconds age = std::chrono::duration_cast<milliseconds>(now - toast.start);
    if (age < kFade) return FloatMs(now - toast.start).count() / FloatMs(kFade).count();
    const auto fade_out_start = kFade + toast.toast.duration;
    if (age < fade_out_start) return 1.0f;
    const float into_fade_out = FloatMs(now - toast.start - fade_out_start).count() / FloatMs(kFade).count();
    return std::clamp(1.0f - into_fade_out, 0.0f, 1.0f);
}

std::vector<VisibleToast> ToastList::visible(Clock::time_point now, bool ui_hidden, bool main_surface) const {
    std::vector<VisibleToast> shown;
    for (const ShownToast& toast : entries_) {
        if (ui_hidden && !toast.toast.urgent) continue;
        if (main_surface && toast.toast.second_surface_only) continue;
        const float alpha = toast_alpha(toast, now);
        if (alpha > 0.0f) shown.push_back({&toast, alpha});
    }
    return shown;
}

}  // namespace nuvra::ui::toasts
