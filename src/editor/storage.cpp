// Storing the edit stack in the photo's per-file record and reading it back at opening.
#include "editor/storage.h"

#include <utility>

#include "editor/stack/stack_text.h"
#include "input/archive/path_forms.h"
#include "input/persist/persist.h"
#include "logging/logging.h"

namespace nuvra::editor {

namespace {

constexpr const char* kLog = "nuvra::editor";

namespace persist = input::persist;
using persist::OverrideSource;
using settings::PerFileStorage;

std::string_view source_name(OverrideSource source) {
    return source == OverrideSource::AttachedToFile ? "AttachedToFile" : "XmpSidecar";
}

persist::PersistResult<void> delete_from(OverrideSource store, const std::filesystem::path& picture) {
    return store == OverrideSource::XmpSidecar ? persist::delete_sidecar(picture) : persist::delete_ads(picture);
}

// The property's new value: a text to set, none to remove it, or no change at all.
struct NewValue {
    bool is_change = true;
    std::optional<std::string> text;
};

NewValue new_property_value(const EditorSession& session) {
    if (session.stack.empty()) return NewValue{.is_change = true, .text = session.unread_stack_text};
    auto encoded = stack::encode_edit_stack(session.stack);  // a refusal has been logged
    if (!encoded) return NewValue{.is_change = false, .text = std::nullopt};
    return NewValue{.is_change = true, .text = std::move(*encoded)};
}

}  // namespace

LoadedStack load_picture_stack(const std::filesystem::path& picture, const EditStackMemory& memory) {
    if (const auto kept = memory.find(picture); kept != memory.end()) return LoadedStack{.stack = kept->second};
    const auto record = persist::read_attached_override(picture);
    if (!record || !record->second.edit_stack) return {};
    const std::string& stored = *record->second.edit_stack;
    auto decoded = stack::decode_stored_stack(stored);  // a failure has been logged
    if (!decoded) return LoadedStack{.unread_text = stored};
    return LoadedStack{.stack = std::move(*decoded)};
}

EditorSession open_picture_session(const std::filesystem::path& picture, const EditStackMemory& memory,
                                   const ViewShape& view, CropRefit refit_crop) {
    LoadedStack loaded = load_picture_stack(picture, memory);
    return open_editor_session(std::move(loaded.stack), picture, std::move(loaded.unread_text), view,
                               std::move(refit_crop));
}

bool changed_since_panel_opened(const EditorSession& session) {
    return session.panel_open_entries && !stack::stacks_equal(*session.panel_open_entries, session.stack);
}

StoreOutcome persist_edit_stack(EditorSession& session, PerFileStorage storage, EditStackMemory& memory, bool changed,
                                bool clear_rotation) {
    if (!session.picture_path) return StoreOutcome::Nothing;
    const std::filesystem::path& picture = *session.picture_path;
    memory.insert_or_assign(picture, session.stack);
    if (stack::stacks_equal(session.stack, session.saved)) return StoreOutcome::Nothing;

    PerFileStorage target = storage;
    if (storage == PerFileStorage::Off || storage == PerFileStorage::FilenameSuffix) {
        // Nothing is stored for pictures without a record unless the user edited them just now.
        const auto existing = persist::read_attached_override(picture);
        if (existing) {
            target = static_cast<PerFileStorage>(existing->first);
        } else if (changed) {
            target = PerFileStorage::XmpSidecar;
        } else {
            return StoreOutcome::Nothing;
        }
    }

    const NewValue value = new_property_value(session);
    if (input::archive::is_virtual_media_path(picture)) {
        session.saved = session.stack;  // such paths carry no record
        return StoreOutcome::Stored;
    }

    auto found = persist::read_attached_override(picture);
    const std::optional<OverrideSource> source = found ? std::optional(found->first) : std::nullopt;
    input::xmp::FileOverrides record = found ? std::move(found->second) : input::xmp::FileOverrides{};
    if (value.is_change) record.edit_stack = value.text;
    if (clear_rotation) record.rotation.reset();

    // Where the record is now: the chosen store, or the side file when the file system refused
    // the attribute.
    OverrideSource landed = static_cast<OverrideSource>(target);
    persist::PersistResult<void> done;
    if (record == input::xmp::FileOverrides{}) {
        done = delete_from(landed, picture);
    } else {
        auto written = persist::override_store(target).write(picture, record);
        if (!written) {
            done = std::unexpected(std::move(written.error()));
        } else if (*written) {
            landed = **written;
        }
    }
    if (!done) {
        NUVRA_LOG_WARN(kLog, "editor: edit-stack persist failed: {}", done.error().text());
        return StoreOutcome::Failed;
    }
    if (source && *source != landed) {
        // One record only: the old one in the other store would shadow the new one.
        if (auto cleared = delete_from(*source, picture); !cleared) {
            NUVRA_LOG_WARN(kLog, "persist: stale {} override for {} could not be cleared ({}); it will shadow the one just written",
                           source_name(*source), picture.string(), cleared.error().text());
        }
    }
    session.saved = session.stack;
    return StoreOutcome::Stored;
}

}  // namespace nuvra::editor
