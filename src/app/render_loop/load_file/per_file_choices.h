// Per-file choices at load: the convergence and the view overrides (eye gap, swap eyes, subtitle
// offset, backdrop) a media file keeps in the per-file store. Each kind has a commit slot naming
// the file it belongs to: a choice is written to that file once it has settled while the file is
// shown, and what changed since is written when the file is left, before anything of the next
// file is read, so a choice never lands on the wrong file. Render thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/render_loop/load_file/opened_media.h"
#include "app/render_loop/load_file/stereo_decision.h"
#include "input/persist/persist.h"

namespace nuvra::app::render_loop::load_file {

struct PerFileSlots {
    struct Convergence {
        std::optional<std::filesystem::path> target;  // none: the file keeps no choices
        float baseline = 0;  // the value the file keeps: shown with, or last committed
    } convergence;
    struct ViewOverrides {
        std::optional<std::filesystem::path> target;
        input::persist::ViewOverride at_load;  // as applied when the file was installed, or last committed
    } view;
};

// What the file is being left with.
struct ChoicesInForce {
    float convergence = 0;
    input::persist::ConvergenceField field;
    input::persist::ViewOverride view;
};

// Writes the choice to the slot's file when it differs from what the file keeps, which it then
// keeps; the slot stays armed. Nothing is written for a slot without a file.
void commit_convergence_now(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                            float value, input::persist::ConvergenceField field);
void commit_view_now(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                     const input::persist::ViewOverride& view);

// Writes each choice that changed since the file was installed (or last committed) to that file,
// then empties the slots.
void flush_per_file_choices(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                            const ChoicesInForce& now);

// Whether a source keeps a convergence: a video that is a plain file on disk (not a disc image),
// a still picture that is no member of an archive or another virtual path.
bool keeps_convergence(SourceKind kind, const std::filesystem::path& path);

struct ConvergenceAtLoad {
    float convergence = 0;
    bool from_store = false;
    std::optional<float> screen_plane;
    bool screen_plane_follows = false;
};
// The file's stored convergence over `current` (logged "persist: applying convergence override
// ..."), arming the convergence slot for the file when it keeps one.
ConvergenceAtLoad read_convergence_choice(PerFileSlots& slots, const input::persist::PerFileStore& store,
                                          const std::filesystem::path& path, SourceKind kind, float current);

// The view overrides: reset, the active-space trim of a frame-packed picture, then the file's
// stored values (eye gap lines clamped to -64..64, its offset to -32..32 pixels); arms the view
// slot when the path names a file.
input::persist::ViewOverride read_view_overrides(PerFileSlots& slots, const input::persist::PerFileStore& store,
                                                 const std::filesystem::path& path, std::uint32_t width,
                                                 std::uint32_t height, ViewMode mode);

}  // namespace nuvra::app::render_loop::load_file
