#include "app/render_loop/internal/update_notice.h"

#include "app/render_loop/internal/loop_state.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "update_check/update_check.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

Result<void> start_update_check(LoopState& loop) {
    loop.update_notice = std::make_shared<update_check::UpdateNotice>();
    return update_check::start_update_check(NUVRA_VERSION, loop.update_notice);
}

void show_update_notice(LoopState& loop) {
    if (!loop.update_notice) return;
    std::optional<update_check::AvailableUpdate> update = loop.update_notice->get();
    if (update == loop.shown_update) return;
    loop.shown_update = update;
    if (!update) return;
    NUVRA_LOG_INFO_F(kLogTarget, ({{"url", update->download_url}}), "update available: {}", update->version);
    ui::toasts::QueuedToast toast;
    toast.text = i18n::tr("start.updateTitle").str();
    toast.detail = i18n::tr_with_args("start.updateBody", {{"version", update->version}}).str() + "\n" + update->download_url;
    toast.id = "update-available";
    toast.kind = ui::toasts::ToastKind::Long;
    loop.state.toast_queue.push(std::move(toast));
}

}  // namespace nuvra::app::render_loop::internal
