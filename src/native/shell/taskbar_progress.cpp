#include "native/shell/taskbar_progress.h"

#include <algorithm>

#include "logging/logging.h"
#include "native/shell/shared_window_state.h"
#include "platform/shell_services/shell_services.h"

namespace nuvra::native::shell {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::taskbar_progress";

const char* kind_text(TaskbarProgress::Kind kind) {
    switch (kind) {
        case TaskbarProgress::Kind::Indeterminate: return "indeterminate";
        case TaskbarProgress::Kind::Value: return "value";
        case TaskbarProgress::Kind::Attention: return "attention";
        case TaskbarProgress::Kind::None: break;
    }
    return "none";
}

// The launcher entry's way of showing a state; it has no indeterminate bar, so that shows none.
TaskbarButton::Apply launcher_entry_apply() {
    auto opened = platform::shell_services::LauncherEntry::open("application://nuvra.desktop");
    if (!opened) {
        NUVRA_LOG_DEBUG(kLogTarget, "taskbar progress: no launcher entry, the button shows none ({})", opened.error().text());
        return {};
    }
    std::shared_ptr<platform::shell_services::LauncherEntry> entry = std::move(*opened);
    return [entry](const TaskbarProgress& progress) {
        std::optional<double> bar;
        if (progress.kind == TaskbarProgress::Kind::Value) bar = progress.per_mille / 1000.0;
        if (progress.kind == TaskbarProgress::Kind::Attention) bar = 1.0;
        if (auto sent = entry->update(bar, progress.kind == TaskbarProgress::Kind::Attention); !sent)
            NUVRA_LOG_WARN_F(kLogTarget, ({{"e", sent.error().text()}, {"progress", kind_text(progress.kind)}}),
                             "taskbar progress: the button did not take it");
    };
}

}  // namespace

TaskbarProgress taskbar_progress_of(std::uint64_t wparam, std::int64_t lparam, const SharedWindowState* state) {
    switch (wparam) {
        case 1: return {TaskbarProgress::Kind::Indeterminate};
        case 2: {
            const std::int64_t value = std::min<std::int64_t>(std::clamp<std::int64_t>(lparam, 0, 65'535), 1000);
            return {TaskbarProgress::Kind::Value, static_cast<std::uint16_t>(value)};
        }
        case 3:
            if (state && state->pointer.app_active) return {};
            return {TaskbarProgress::Kind::Attention};
        default: return {};
    }
}

TaskbarButton::TaskbarButton(Apply apply) : apply_(apply ? std::move(apply) : launcher_entry_apply()) {}

void TaskbarButton::set(const TaskbarProgress& progress) {
    if (progress == current_) return;
    current_ = progress;
    if (apply_) apply_(current_);
}

void TaskbarButton::clear_attention() {
    if (current_.kind == TaskbarProgress::Kind::Attention) set({});
}

}  // namespace nuvra::native::shell
