#include "ui/toasts/notices.h"

#include "i18n/i18n.h"

namespace nuvra::ui::toasts {
namespace {

void push_short(ToastQueue& queue, std::string text, std::string_view id) {
    queue.push({.text = std::move(text), .id = id, .kind = ToastKind::Short});
}

}  // namespace

void toast_xr_dialog_on_monitor(ToastQueue& queue, bool xr_session_active) {
    if (!xr_session_active) return;
    queue.push({.text = i18n::tr("openxr.toast.dialog_on_monitor").str(),
                .id = "xr-dialog-on-monitor",
                .kind = ToastKind::Short,
                .urgent = true});
}

void toast_video_export_unavailable(ToastQueue& queue) {
    push_short(queue, i18n::tr("videoExport.unavailable").str(), "video-export-unavailable");
}

}  // namespace nuvra::ui::toasts
