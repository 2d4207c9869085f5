// The editor phase of the render loop: opening and leaving the photo editor on its key, the
// history keys, and the compiled edit stack handed to the video pipeline each frame.
#include "app/render_loop/playback/playback.h"
#include "editor/stack/edit_params.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

// The picture that can be edited: a still with a file of its own.
const PlayingMedia* editable_still(const Playback& playback) {
    const auto& current = playback.media.current;
    if (!current || load_file::kind_of(current->media.source) != load_file::SourceKind::Still || current->path.empty()) return nullptr;
    return &*current;
}

// A source the editor cannot take (a video, a capture).
void refuse_source(native::shell::SharedWindowState& state) {
    ui::toasts::push_toast(state.toast_queue, i18n::tr("toast.editor.unavailable").str(), 0, "editor-unavailable");
}

// A counter's requests since it was last read (0 the first time: what came before is no request).
std::uint32_t take_requests(std::uint32_t now, std::uint32_t& seen, bool first) {
    const std::uint32_t asked = first ? 0 : now - seen;
    seen = now;
    return asked;
}

editor::ViewShape view_shape_of(const presenter::VideoOutput& video) {
    const auto& pipeline = *video.pipeline;
    const auto eye = pipeline.eye_size();
    const bool pair = settings::is_packed(pipeline.view_mode());
    return {.ratio = static_cast<float>(std::max(eye.width, 1u)) / static_cast<float>(std::max(eye.height, 1u)), .shows_both_eyes = pair};
}

void leave_editor(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                  native::shell::SharedWindowState& state, const control::SettingsInForce& settings) {
    close_editor_session(playback.editor, state, settings);
    if (video.pipeline) video.pipeline->stop_editing();
    state.editor.editor_active = false;
    video.frame_due = true;
    frame.picture_changed = true;
}

void enter_editor(Playback& playback, const PlayingMedia& still, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                  native::shell::SharedWindowState& state, const control::SettingsInForce& settings) {
    if (auto started = video.pipeline->start_editing(); !started) {
        NUVRA_LOG_WARN(kLogTarget, "editor: the edit chain could not be built: {}", started.error().text());
        return;
    }
    open_still_session(playback.editor, state, settings, still.path, view_shape_of(video));
    playback.editor.session_generation = still.open_generation;
    state.editor.editor_active = true;
    video.frame_due = true;
    frame.picture_changed = true;
    NUVRA_LOG_INFO(kLogTarget, "editor: opened {} with {} edits", still.path, playback.editor.session->stack.size());
}

// The stack's brush masks as the edit chain takes them: the strokes of each brush by its id.
std::vector<video::pipeline::edit_chain::BrushItem> brush_items_of(const editor::EditStack& stack) {
    std::vector<video::pipeline::edit_chain::BrushItem> items;
    for (const editor::EditEntry& entry : stack) {
        if (!entry.enabled) continue;
        if (const auto* local = std::get_if<editor::stack::LocalStack>(&entry.op))
            for (const auto& brush : local->brushes) items.push_back({.strokes = brush.strokes, .key = brush.id});
    }
    return items;
}

void take_history_keys(EditorState& editing, native::shell::SharedWindowState& state, const control::SettingsInForce& settings,
                       bool first) {
    const std::uint32_t undos = take_requests(state.editor.undo_count, editing.undos_seen, first);
    const std::uint32_t redos = take_requests(state.editor.redo_count, editing.redos_seen, first);
    const std::uint32_t saves = take_requests(state.editor.save_count, editing.saves_seen, first);
    if (!editing.session) return;
    for (std::uint32_t i = 0; i < undos; ++i) editor::undo(*editing.session);
    for (std::uint32_t i = 0; i < redos; ++i) editor::redo(*editing.session);
    if (saves > 0) {
        const auto outcome = editor::persist_edit_stack(*editing.session, settings.current().depth.per_file_storage, editing.edit_stacks,
                                                        true);
        if (outcome == editor::StoreOutcome::Failed)
            ui::toasts::push_toast(state.toast_queue, i18n::tr(editor::kSaveFailedToastKey).str(), 1, editor::kSaveToastId);
    }
}

}  // namespace

void run_editor(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame, native::shell::SharedWindowState& state,
                const control::SettingsInForce& settings) {
    EditorState& editing = playback.editor;
    const bool first = !std::exchange(editing.counters_read, true);
    const PlayingMedia* still = editable_still(playback);
    // Leaving the picture is a store moment.
    if (editing.session && (!still || !video.pipeline || still->open_generation != editing.session_generation))
        leave_editor(playback, video, frame, state, settings);
    if (take_requests(state.editor.toggle_count, editing.toggles_seen, first) % 2 == 1) {
        if (editing.session) leave_editor(playback, video, frame, state, settings);
        else if (still && video.pipeline) enter_editor(playback, *still, video, frame, state, settings);
        else if (playback.media.current) refuse_source(state);
    }
    take_history_keys(editing, state, settings, first);
    if (!editing.session || !video.pipeline) return;
    if (video.pipeline->set_edit_params(editor::stack::compile_edit_stack(editing.session->stack))) {
        video.pipeline->set_edit_brush_items(brush_items_of(editing.session->stack));
        video.frame_due = true;
        frame.picture_changed = true;
    }
}

}  // namespace nuvra::app::render_loop::playback
