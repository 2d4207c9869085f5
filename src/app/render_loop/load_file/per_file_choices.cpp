#include "app/render_loop/load_file/per_file_choices.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/ascii.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";

bool names_plain_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool is_disc_image(const std::filesystem::path& path) {
    const auto extension = ascii::lowercase_extension(path.native());
    return extension == "iso" || extension == "img";
}

bool operator_equal(const input::persist::ViewOverride& a, const input::persist::ViewOverride& b) {
    return a.eye_gap_lines == b.eye_gap_lines && a.eye_gap_offset == b.eye_gap_offset &&
           a.subtitle_offset_ms == b.subtitle_offset_ms && a.backdrop == b.backdrop && a.swap_eyes == b.swap_eyes;
}

}  // namespace

void commit_convergence_now(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                            float value, input::persist::ConvergenceField field) {
    // Closer than the store tells apart: writing would remove the file's value instead.
    if (!slots.convergence.target || std::fabs(value - slots.convergence.baseline) < 1e-4f) return;
    store.commit_convergence(*slots.convergence.target, mode, value, slots.convergence.baseline, field);
    slots.convergence.baseline = value;
}

void commit_view_now(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                     const input::persist::ViewOverride& view) {
    if (!slots.view.target || operator_equal(view, slots.view.at_load)) return;
    store.commit_view_override(*slots.view.target, mode, view);
    slots.view.at_load = view;
}

void flush_per_file_choices(PerFileSlots& slots, input::persist::PerFileStore& store, settings::PerFileStorage mode,
                            const ChoicesInForce& now) {
    commit_convergence_now(slots, store, mode, now.convergence, now.field);
    commit_view_now(slots, store, mode, now.view);
    slots.convergence.target.reset();
    slots.view.target.reset();
}

bool keeps_convergence(SourceKind kind, const std::filesystem::path& path) {
    if (kind == SourceKind::Video) return !is_disc_image(path) && names_plain_file(path);
    if (kind == SourceKind::Still) return !input::archive::is_virtual_media_path(path);
    return false;
}

ConvergenceAtLoad read_convergence_choice(PerFileSlots& slots, const input::persist::PerFileStore& store,
                                          const std::filesystem::path& path, SourceKind kind, float current) {
    ConvergenceAtLoad out{.convergence = current};
    slots.convergence = {};
    if (!keeps_convergence(kind, path)) {
        slots.convergence.baseline = current;
        return out;
    }
    if (const auto stored = store.read(path)) {
        if (stored->convergence) {
            NUVRA_LOG_INFO(kLogTarget, "persist: applying convergence override {} for {}", *stored->convergence, path.string());
            out.convergence = *stored->convergence;
            out.from_store = true;
        }
        if (stored->screen_plane) {
            out.screen_plane = stored->screen_plane;
            out.screen_plane_follows = stored->screen_plane_follows.value_or(false);
        }
    }
    slots.convergence = {.target = path, .baseline = out.convergence};
    return out;
}

input::persist::ViewOverride read_view_overrides(PerFileSlots& slots, const input::persist::PerFileStore& store,
                                                 const std::filesystem::path& path, std::uint32_t width,
                                                 std::uint32_t height, ViewMode mode) {
    input::persist::ViewOverride view;
    if (const auto gap = frame_packing_gap(width, height, mode)) view.eye_gap_lines = *gap;
    slots.view = {};
    if (!names_plain_file(path) || input::archive::is_virtual_media_path(path)) return view;
    if (const auto stored = store.read(path)) {
        if (stored->eye_gap_lines) {
            view.eye_gap_lines = std::clamp(*stored->eye_gap_lines, -64, 64);
            if (stored->eye_gap_offset) view.eye_gap_offset = std::clamp(*stored->eye_gap_offset, -32, 32);
        } else if (stored->eye_gap_offset) {
            view.eye_gap_lines = 0;
            view.eye_gap_offset = std::clamp(*stored->eye_gap_offset, -32, 32);
        }
        if (stored->swap_eyes) view.swap_eyes = stored->swap_eyes;
        if (stored->subtitle_offset_ms) view.subtitle_offset_ms = *stored->subtitle_offset_ms;
        if (stored->backdrop) view.backdrop = stored->backdrop;
    }
    slots.view = {.target = path, .at_load = view};
    return view;
}

}  // namespace nuvra::app::render_loop::load_file
