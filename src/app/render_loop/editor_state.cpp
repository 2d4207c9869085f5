// The editor's state in the render loop: looks, stacks of this run, the open session and its
// store moments.
#include "app/render_loop/internal/editor_state.h"

#include "app/render_loop/internal/loop_state.h"
#include "i18n/i18n.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::internal {

namespace {

// Kind byte of a toast that stays up long: a lost edit must not go unnoticed.
constexpr std::uint8_t kLongToast = 1;

}  // namespace

void load_looks(LoopState& loop) { loop.editor.looks = editor::preset::load_look_library(); }

void open_still_session(LoopState& loop, const std::filesystem::path& picture, const editor::ViewShape& view) {
    close_editor_session(loop);
    loop.editor.session = editor::open_picture_session(picture, loop.editor.edit_stacks, view);
}

void close_editor_session(LoopState& loop) {
    if (!loop.editor.session) return;
    editor::EditorSession& session = *loop.editor.session;
    const auto outcome = editor::persist_edit_stack(session, loop.settings.depth.per_file_storage,
                                                    loop.editor.edit_stacks,
                                                    editor::changed_since_panel_opened(session));
    if (outcome == editor::StoreOutcome::Failed) {
        ui::toasts::push_toast(loop.state.toast_queue, i18n::tr(editor::kSaveFailedToastKey).str(), kLongToast,
                               editor::kSaveToastId);
    }
    loop.editor.session.reset();
}

}  // namespace nuvra::app::render_loop::internal
