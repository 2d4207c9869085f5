#include "app/render_loop/ui_layer/ui_layer.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "update_check/update_check.h"

namespace nuvra::app::render_loop::ui_layer {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

Result<void> start_update_check(UiLayer& ui) {
    ui.update_notice = std::make_shared<update_check::UpdateNotice>();
    return update_check::start_update_check(NUVRA_VERSION, ui.update_notice);
}

void show_update_notice(UiLayer& ui, native::shell::SharedWindowState& state) {
    if (!ui.update_notice) return;
    std::optional<update_check::AvailableUpdate> update = ui.update_notice->get();
    if (update == ui.shown_update) return;
    ui.shown_update = update;
    if (!update) return;
    NUVRA_LOG_INFO_F(kLogTarget, ({{"url", update->download_url}}), "update available: {}", update->version);
    ui::toasts::QueuedToast toast;
    toast.text = i18n::tr("start.updateTitle").str();
    toast.detail = i18n::tr_with_args("start.updateBody", {{"version", update->version}}).str() + "\n" + update->download_url;
    toast.id = "update-available";
    toast.kind = ui::toasts::ToastKind::Long;
    state.toast_queue.push(std::move(toast));
}

}  // namespace nuvra::app::render_loop::ui_layer
