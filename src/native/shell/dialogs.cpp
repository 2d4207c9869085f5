#include "native/shell/dialogs.h"

#include <utility>

#include "core/thread.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/shared_window_state.h"
#include "platform/shell_services/file_dialog.h"

namespace nuvra::native::shell {
namespace {

namespace fs = std::filesystem;
namespace services = platform::shell_services;

constexpr const char* kFolderTarget = "nuvra::native::shell::folder_dialog";
constexpr const char* kDialogTarget = "nuvra::app::dialog";

bool take_dialog_gate(SharedWindowState& state) {
    bool expected = false;
    return state.ui.native_dialog_open.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// Runs `body` on an unnamed detached thread that clears the dialog flag when it ends, whatever
// happened. The flag must be held by the caller; it is released here when the thread cannot start.
bool run_dialog_thread(const std::shared_ptr<SharedWindowState>& state, std::string_view what,
                       std::move_only_function<void()> body) {
    auto thread = NamedThread::start(
        "",
        [state, body = std::move(body)]() mutable {
            body();
            state->ui.native_dialog_open.store(false, std::memory_order_release);
        },
        ThreadOptions{.stack_bytes = kDefaultStackBytes});
    if (!thread) {
        state->ui.native_dialog_open.store(false, std::memory_order_release);
        NUVRA_LOG_ERROR(kDialogTarget, "{}: the dialog thread did not start: {}", what, thread.error().text());
        return false;
    }
    thread->detach();
    return true;
}

// Shows the folder dialog; the picked folder, none when it was cancelled or could not be shown (logged).
std::optional<services::DialogAnswer> ask_for_folder(const services::FolderDialogRequest& request) {
    auto answer = services::pick_folder(request);
    if (!answer) {
        NUVRA_LOG_WARN(kFolderTarget, "folder dialog: cannot create the picker: {}", answer.error().text());
        return std::nullopt;
    }
    if (!answer->path) {
        NUVRA_LOG_DEBUG(kFolderTarget, "folder dialog: closed without a pick (cancelled)");
        return std::nullopt;
    }
    return *answer;
}

bool is_plain_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(folder, ec)) && !ec;
}

}  // namespace

bool spawn_folder_request(std::shared_ptr<SharedWindowState> state, std::uint8_t pass_through, FolderPicked picked) {
    if (!take_dialog_gate(*state)) {
        NUVRA_LOG_DEBUG(kFolderTarget, "folder dialog: another native dialog is open");
        return false;
    }
    return run_dialog_thread(state, "folder dialog", [pass_through, picked = std::move(picked)] {
        const auto answer = ask_for_folder({.subfolder_label = i18n::tr("dialog.includeSubfolders").str()});
        if (answer) picked(*answer->path, answer->include_subfolders, pass_through);
    });
}

bool spawn_file_request(std::shared_ptr<SharedWindowState> state, FilesPicked picked) {
    if (!take_dialog_gate(*state)) {
        NUVRA_LOG_DEBUG(kDialogTarget, "open dialog: another native dialog is open");
        return false;
    }
    return run_dialog_thread(state, "open dialog", [picked = std::move(picked)] {
        auto answer = services::pick_open_files({});
        if (!answer) {
            NUVRA_LOG_WARN(kDialogTarget, "open dialog: cannot show the picker: {}", answer.error().text());
            return;
        }
        if (answer->paths.empty()) {
            NUVRA_LOG_DEBUG(kDialogTarget, "open dialog: closed without a pick (cancelled)");
            return;
        }
        picked(std::move(answer->paths));
    });
}

bool spawn_folder_picker(std::shared_ptr<SharedWindowState> state) {
    if (!take_dialog_gate(*state)) {
        NUVRA_LOG_DEBUG(kFolderTarget, "save folder: another native dialog is open");
        return false;
    }
    std::optional<fs::path> start = state->save_folders.save_folder_fixed.get();
    if (start && !is_plain_folder(*start)) start.reset();
    return run_dialog_thread(state, "save folder", [state, start = std::move(start)] {
        const auto answer = ask_for_folder({.start_folder = start});
        if (!answer) return;
        NUVRA_LOG_INFO_F(kDialogTarget, ({{"folder", answer->path->string()}}), "save folder chosen");
        state->save_folders.save_folder_fixed.set(*answer->path);
        state->save_folders.save_folder_fixed_changes.fetch_add(1, std::memory_order_release);
    });
}

bool open_export_target_dialog(std::shared_ptr<SharedWindowState> state, ExportTargetRequest request, ExportTargetAnswer answer) {
    if (!take_dialog_gate(*state)) {
        NUVRA_LOG_DEBUG(kDialogTarget, "export target: a native dialog is already open");
        return false;
    }
    std::optional<fs::path> start = save_dialog_folder(state.get(), request.source);
    return run_dialog_thread(state, "export target", [state, request = std::move(request), answer = std::move(answer),
                                                      start = std::move(start)] {
        auto picked = services::pick_save_path({.title = request.title,
                                                .start_folder = start,
                                                .proposed_name = request.proposed_name,
                                                .extension = request.extension});
        if (!picked) {
            NUVRA_LOG_WARN(kDialogTarget, "export target: the save dialog failed: {}", picked.error().text());
            answer(std::nullopt);
            return;
        }
        if (picked->path) remember_save_folder(state.get(), *picked->path);
        answer(picked->path);
    });
}

}  // namespace nuvra::native::shell
