// Committing one changed group of a file's record, and the per-file store of the opening flow.
#include <cmath>

#include <fmt/core.h>

#include "input/archive/path_forms.h"
#include "input/persist/persist.h"
#include "logging/logging.h"

namespace nuvra::input::persist {
namespace fs = std::filesystem;

namespace internal {
// One group's change of the record, its log lines and its failure warning.
struct Group {
    std::function<void(FileOverrides&)> change;
    std::function<std::string(std::string_view outcome)> debug_line;
    std::string_view failure;  // the warning's text before the error
};
}  // namespace internal
using internal::Group;

namespace {

constexpr const char* kLog = "nuvra::input::persist";

std::string_view mode_name(PerFileStorage mode) {
    switch (mode) {
        case PerFileStorage::Off: return "Off";
        case PerFileStorage::AttachedToFile: return "AttachedToFile";
        case PerFileStorage::XmpSidecar: return "XmpSidecar";
        case PerFileStorage::FilenameSuffix: return "FilenameSuffix";
    }
    return "?";
}

std::string_view source_name(OverrideSource source) {
    return source == OverrideSource::AttachedToFile ? "AttachedToFile" : "XmpSidecar";
}

std::string_view backdrop_log_name(settings::TransparencyBackdrop backdrop) {
    constexpr std::string_view kNames[] = {"Checkerboard", "Black", "DarkGray", "White", "Green"};
    return kNames[static_cast<std::size_t>(backdrop)];
}

std::string_view lens_log_name(settings::LensCharacter lens) {
    constexpr std::string_view kNames[] = {"Modern", "Ideal",      "Swirl",     "SoapBubble", "Smooth",
                                           "Mirror", "Anamorphic", "FiveBlade", "KitZoom"};
    return kNames[static_cast<std::size_t>(lens)];
}

template <class T, class Name>
std::string optional_form(const std::optional<T>& value, Name name) {
    return value ? fmt::format("Some({})", name(*value)) : std::string("None");
}

std::string_view outcome_word(CommitOutcome::Kind kind) {
    switch (kind) {
        case CommitOutcome::Kind::Left: return "left";
        case CommitOutcome::Kind::Cleared: return "cleared";
        default: return "wrote";
    }
}

float leveling_degrees(const std::array<float, 4>& turn) {
    return 2.0f * std::acos(std::min(1.0f, std::fabs(turn[3]))) * 57.29578f;
}


// Reads the record (or starts from `session`, a record kept for the session), changes the group
// and writes the record back, or removes it when nothing is left; then removes a copy in the other
// store, which would shadow the new one.
CommitOutcome commit(const fs::path& media, PerFileStorage mode, const Group& group,
                     const FileOverrides* session = nullptr) {
    if (mode != PerFileStorage::AttachedToFile && mode != PerFileStorage::XmpSidecar) return {};
    if (archive::is_virtual_media_path(media)) {
        NUVRA_LOG_DEBUG(kLog, "{}", group.debug_line("left"));
        return {.kind = CommitOutcome::Kind::Left};
    }
    auto found = read_attached_override(media);
    FileOverrides record = session ? *session : found ? found->second : FileOverrides{};
    group.change(record);

    const OverrideStore& store = override_store(mode);
    CommitOutcome outcome{.record = record};
    std::optional<OverrideSource> landed;
    if (overrides_equal(record, FileOverrides{})) {
        outcome.kind = CommitOutcome::Kind::Cleared;
        auto removed = store.remove(media);
        if (!removed) outcome.error = removed.error().text();
        landed = mode == PerFileStorage::AttachedToFile ? OverrideSource::AttachedToFile : OverrideSource::XmpSidecar;
    } else {
        outcome.kind = CommitOutcome::Kind::Wrote;
        auto written = store.write(media, record);
        if (written) landed = *written;
        else outcome.error = written.error().text();
    }
    if (!outcome.error.empty()) {
        NUVRA_LOG_WARN(kLog, "{}{}", group.failure, outcome.error);
        outcome.kind = CommitOutcome::Kind::Failed;
        return outcome;
    }
    if (found && landed && found->first != *landed) {
        const OverrideStore& stale = override_store(static_cast<PerFileStorage>(found->first));
        if (auto removed = stale.remove(media); !removed) {
            NUVRA_LOG_WARN(kLog,
                           "persist: stale {} override for {} could not be cleared ({}); it will shadow the one "
                           "just written",
                           source_name(found->first), media.string(), removed.error().text());
        }
    }
    NUVRA_LOG_DEBUG(kLog, "{}", group.debug_line(outcome_word(outcome.kind)));
    return outcome;
}

std::string field_form(ConvergenceField field) {
    if (field.kind == ConvergenceField::Kind::Shift) return "Shift";
    return fmt::format("ScreenPlane {{ follows: {} }}", field.follows);
}

Group convergence_group(const fs::path& media, PerFileStorage mode, float value, float baseline,
                        ConvergenceField field) {
    return Group{
        .change =
            [=](FileOverrides& r) {
                const bool differs = std::fabs(value - baseline) >= 0.0001f;
                if (field.kind == ConvergenceField::Kind::Shift) {
                    r.convergence = differs ? std::optional(value) : std::nullopt;
                    return;
                }
                r.convergence.reset();
                r.screen_plane = differs ? std::optional(value) : std::nullopt;
                r.screen_plane_follows = differs ? std::optional(field.follows) : std::nullopt;
            },
        .debug_line =
            [=](std::string_view outcome) {
                return fmt::format("persist: {} convergence at {} (mode={}, field={}, value={:.4f}, baseline={:.4f})",
                                   outcome, media.string(), mode_name(mode), field_form(field), value, baseline);
            },
        .failure = "persist: convergence commit failed: ",
    };
}

Group orientation_group(const fs::path& media, PerFileStorage mode, const std::array<float, 4>& turn, float rotation) {
    return Group{
        .change =
            [=](FileOverrides& r) {
                r.rotation = rotation != 0 ? std::optional(rotation) : std::nullopt;
                r.level_turn = leveling_degrees(turn) >= 0.05f ? std::optional(turn) : std::nullopt;
            },
        .debug_line =
            [=](std::string_view outcome) {
                return fmt::format("persist: {} rotation {}deg, leveling {:.1f}deg for {} (mode={})", outcome, rotation,
                                   leveling_degrees(turn), media.string(), mode_name(mode));
            },
        .failure = "persist: orientation commit failed: ",
    };
}

Group view_group(const fs::path& media, PerFileStorage mode, const ViewOverride& view) {
    auto unless_zero = [](std::int32_t v) { return v != 0 ? std::optional(v) : std::nullopt; };
    return Group{
        .change =
            [=](FileOverrides& r) {
                r.eye_gap_lines = unless_zero(view.eye_gap_lines);
                r.eye_gap_offset = unless_zero(view.eye_gap_offset);
                r.subtitle_offset_ms = unless_zero(view.subtitle_offset_ms);
                r.swap_eyes = view.swap_eyes;
                r.backdrop = view.backdrop;
                r.eye_vertical_align.reset();
            },
        .debug_line =
            [=](std::string_view outcome) {
                return fmt::format(
                    "persist: {} view overrides for {} (mode={}, gap={}+{} px, swap={}, subtitle={}ms, backdrop={})",
                    outcome, media.string(), mode_name(mode), view.eye_gap_lines, view.eye_gap_offset,
                    optional_form(view.swap_eyes, [](bool b) { return b; }), view.subtitle_offset_ms,
                    optional_form(view.backdrop, backdrop_log_name));
            },
        .failure = "persist: view-override commit failed: ",
    };
}

Group splat_lens_group(const fs::path& media, PerFileStorage mode, const SplatLens& lens) {
    auto unless_zero = [](float v) { return v != 0 ? std::optional(v) : std::nullopt; };
    return Group{
        .change =
            [=](FileOverrides& r) {
                r.splat_aperture = unless_zero(lens.aperture);
                r.splat_exposure = unless_zero(lens.exposure);
                r.splat_temperature = unless_zero(lens.temperature);
                r.splat_focus = lens.focus;
                r.splat_lens = lens.lens;
                r.splat_antialiased = lens.is_antialiased ? std::optional(true) : std::nullopt;
            },
        .debug_line =
            [=](std::string_view outcome) {
                return fmt::format(
                    "persist: {} splat lens for {} (mode={}, aperture={}, exposure={} EV, temperature={}, focus={}, "
                    "lens={}, antialiased={})",
                    outcome, media.string(), mode_name(mode), lens.aperture, lens.exposure, lens.temperature,
                    optional_form(lens.focus, [](float f) { return f; }), optional_form(lens.lens, lens_log_name),
                    lens.is_antialiased);
            },
        .failure = "persist: splat-lens commit failed: ",
    };
}

}  // namespace

CommitOutcome commit_convergence(const fs::path& media, PerFileStorage mode, float value, float baseline,
                                 ConvergenceField field) {
    return commit(media, mode, convergence_group(media, mode, value, baseline, field));
}

CommitOutcome commit_orientation(const fs::path& media, PerFileStorage mode, const std::array<float, 4>& level_turn,
                                 float rotation_deg) {
    return commit(media, mode, orientation_group(media, mode, level_turn, rotation_deg));
}

CommitOutcome commit_view_override(const fs::path& media, PerFileStorage mode, const ViewOverride& view) {
    return commit(media, mode, view_group(media, mode, view));
}

CommitOutcome commit_splat_lens(const fs::path& media, PerFileStorage mode, const SplatLens& lens) {
    return commit(media, mode, splat_lens_group(media, mode, lens));
}

std::optional<FileOverrides> PerFileStore::read(const fs::path& media) const {
    if (auto session = session_record(media)) return session;
    auto found = read_attached_override(media);
    if (!found) return std::nullopt;
    return std::move(found->second);
}

void PerFileStore::commit_convergence(const fs::path& media, PerFileStorage mode, float value, float baseline,
                                      ConvergenceField field) {
    run(media, mode, convergence_group(media, mode, value, baseline, field));
}

void PerFileStore::commit_orientation(const fs::path& media, PerFileStorage mode, const std::array<float, 4>& level_turn,
                                      float rotation_deg) {
    run(media, mode, orientation_group(media, mode, level_turn, rotation_deg));
}

void PerFileStore::commit_view_override(const fs::path& media, PerFileStorage mode, const ViewOverride& view) {
    run(media, mode, view_group(media, mode, view));
}

void PerFileStore::commit_splat_lens(const fs::path& media, PerFileStorage mode, const SplatLens& lens) {
    run(media, mode, splat_lens_group(media, mode, lens));
}

void PerFileStore::run(const fs::path& media, PerFileStorage mode, const Group& group) {
    const auto session = session_record(media);
    settle(media, commit(media, mode, group, session ? &*session : nullptr));
}

std::optional<FileOverrides> PerFileStore::session_record(const fs::path& media) const {
    std::lock_guard lock(mutex_);
    const auto it = session_.find(media);
    if (it == session_.end()) return std::nullopt;
    return it->second;
}

void PerFileStore::settle(const fs::path& media, CommitOutcome outcome) {
    std::optional<PersistNotice> notice;
    {
        std::lock_guard lock(mutex_);
        if (outcome.kind == CommitOutcome::Kind::Failed) {
            session_[media] = std::move(outcome.record);
            if (!has_noticed_) {
                has_noticed_ = true;
                notice = PersistNotice{media, std::move(outcome.error)};
            }
        } else if (outcome.kind == CommitOutcome::Kind::Wrote || outcome.kind == CommitOutcome::Kind::Cleared) {
            session_.erase(media);
        }
    }
    if (notice && notice_) notice_(*notice);
}

}  // namespace nuvra::input::persist
