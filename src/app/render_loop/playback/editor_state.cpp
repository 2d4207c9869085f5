// The editor's state in the render loop: looks, stacks of this run, the open session and its
// store moments.
#include "app/render_loop/playback/editor_state.h"

#include "i18n/i18n.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::playback {

namespace {

// Kind byte of a toast that stays up long: a lost edit must not go unnoticed.
constexpr std::uint8_t kLongToast = 1;

}  // namespace

void load_looks(EditorState& editing) { editing.looks = editor::preset::load_look_library(); }

void open_still_session(EditorState& editing, native::shell::SharedWindowState& state, const control::SettingsInForce& settings,
                        const std::filesystem::path& picture, const editor::ViewShape& view) {
    close_editor_session(editing, state, settings);
    editing.session = editor::open_picture_session(picture, editing.edit_stacks, view);
}

void close_editor_session(EditorState& editing, native::shell::SharedWindowState& state, const control::SettingsInForce& settings) {
    if (!editing.session) return;
    editor::EditorSession& session = *editing.session;
    const auto outcome = editor::persist_edit_stack(session, settings.current().depth.per_file_storage, editing.edit_stacks,
                                                    editor::changed_since_panel_opened(session));
    if (outcome == editor::StoreOutcome::Failed) {
        ui::toasts::push_toast(state.toast_queue, i18n::tr(editor::kSaveFailedToastKey).str(), kLongToast,
                               editor::kSaveToastId);
    }
    editing.session.reset();
}

}  // namespace nuvra::app::render_loop::playback
