#include "app/render_loop/control/notices.h"

#include <algorithm>
#include <system_error>

#include <fmt/core.h>

#include "core/url/locator.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::control {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr std::uint8_t kNotice = 0, kFailure = 1;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string_view verdict_name(AutoCropVerdict::Kind kind) {
    switch (kind) {
        case AutoCropVerdict::Kind::Applied: return "applied";
        case AutoCropVerdict::Kind::None: return "none";
        case AutoCropVerdict::Kind::TooDark: return "too-dark";
    }
    return "none";
}

void push(ui::toasts::ToastQueue& queue, std::string text, std::uint8_t kind, std::string_view id) {
    ui::toasts::push_toast(queue, std::move(text), kind, id);
}

}  // namespace

std::string selected_entry_label(const ImageProfileResolution& resolution) {
    if (!resolution.selected) return "Standard";
    for (const ImageProfileEntry& profile : resolution.profiles)
        if (profile.id == *resolution.selected) return profile.name;
    return {};
}

std::string describe_output_target(const ImageProfileResolution& resolution) {
    if (resolution.screen_index == -1) return "the headset";
    if (resolution.screen_index == -2) return "an unknown screen";
    if (!resolution.screen_name.empty()) return "monitor " + resolution.screen_name;
    return "an unnamed monitor";
}

std::string profile_switch_line(const ImageProfileResolution& resolution) {
    return fmt::format("image profile switched to \"{}\" for {}", selected_entry_label(resolution),
                       describe_output_target(resolution));
}

void apply_auto_crop_result(SharedWindowState& state, const AutoCropVerdict& verdict) {
    NUVRA_LOG_INFO_F(kLogTarget, ({{"verdict", std::string(verdict_name(verdict.kind))}}), "auto-crop decided");
    if (state.view.auto_crop_suppressed) return;
    std::string_view key = "overlay.autoCropNone";
    if (verdict.kind == AutoCropVerdict::Kind::TooDark) {
        key = "overlay.autoCropTooDark";
    } else if (verdict.kind == AutoCropVerdict::Kind::Applied) {
        state.view.crop.set(verdict.rect);
        using settings::ViewMode;
        const ViewMode layout = state.view.current_format;
        state.view.crop_in_packed_layout = layout >= ViewMode::SbsHalf && layout <= ViewMode::TbFull;
        key = "overlay.autoCropApplied";
    }
    push(state.toast_queue, i18n::tr(key).str(), kNotice, "auto-crop");
}

void on_snapshot_copied(ui::toasts::ToastQueue& queue, std::atomic<std::uint8_t>& copy_state,
                        const std::optional<std::string>& error) {
    // The UI may have moved the state on meanwhile; only a copy still running is answered.
    std::uint8_t running = kSnapshotCopying;
    if (error) {
        NUVRA_LOG_WARN(kLogTarget, "performance snapshot clipboard copy failed: {}", *error);
        copy_state.compare_exchange_strong(running, kSnapshotCopyFailed);
        push(queue, i18n::tr("toast.performanceSnapshotFailed").str(), kFailure, "performance-snapshot");
        return;
    }
    copy_state.compare_exchange_strong(running, kSnapshotCopied);
    push(queue, i18n::tr("toast.performanceSnapshot").str(), kNotice, "performance-snapshot");
}

std::string export_writer_error_display(const VideoWriterError& error) {
    using E = VideoWriterError;
    return std::visit(
        Overloaded{
            [](const E::NoEncoder& e) {
                return fmt::format("this computer has no video encoder for {} at {}x{}", e.is_h265 ? "H.265" : "H.264",
                                   e.width, e.height);
            },
            [](const E::EncoderSetupFailed& e) { return fmt::format("setting up the {} encoder failed: {}", e.encoder, e.cause); },
            [](const E::CreateFailed& e) { return fmt::format("creating the file failed: {}", e.cause); },
            [](const E::SourceOpenFailed& e) {
                return fmt::format("opening the source to copy its tracks failed: {}", e.cause);
            },
            [](const E::StepFailed& e) { return fmt::format("{} failed: {}", e.step, e.cause); },
            [](const E::StreamMissing& e) { return fmt::format("the source has no stream {} to copy", e.stream); },
        },
        error.error);
}

std::string export_error_display(const VideoExportError& error) {
    using K = VideoExportError::Kind;
    switch (error.kind) {
        case K::OpenFailed: return fmt::format("opening the video for the export failed: {}", error.detail);
        case K::DecodeFailed: return fmt::format("decoding a frame failed: {}", error.detail);
        case K::LayoutNotWritable: return "this layout cannot be written as a video";
        case K::EmptyRange: return fmt::format("the range to export is empty: {}", error.detail);
        case K::WriterFailed: return error.writer ? export_writer_error_display(*error.writer) : error.detail;
        case K::GpuOutOfMemory: return fmt::format("GPU out of memory while building {}: {}", error.detail, error.cause);
        case K::ConvertedWaitFailed: return fmt::format("waiting for the GPU failed: {}", error.detail);
        case K::ConvertedMapFailed: return fmt::format("the converted frame could not be mapped: {}", error.detail);
        case K::ConvertedMappingVanished: return "the converted frame's mapping vanished before it was read";
        case K::ConvertedTimedOut: return "the GPU did not finish the converted frame in time";
        case K::DepthStalled: return "the depth estimation stopped answering";
        case K::EncoderStopped: return "the encoder stopped unexpectedly";
        case K::StartFailed: return fmt::format("starting the export failed: {}", error.detail);
        case K::ExportStopped: return "the export stopped unexpectedly";
    }
    return "the export stopped unexpectedly";
}

void report_export_end(ui::toasts::ToastQueue& queue, ExportOutcome outcome, std::string_view name,
                       const std::optional<VideoExportError>& error) {
    switch (outcome) {
        case ExportOutcome::Finished:
            return push(queue, i18n::tr_with_args("videoExport.done", {{"name", name}}).str(), kNotice, "video-export");
        case ExportOutcome::Stopped:
            return push(queue, i18n::tr_with_args("videoExport.canceled", {{"name", name}}).str(), kNotice,
                        "video-export");
        case ExportOutcome::Failed: {
            const std::string message = export_error_display(error.value_or(VideoExportError{}));
            return push(queue, i18n::tr_with_args("videoExport.failed", {{"message", message}}).str(), kFailure,
                        "video-export");
        }
    }
}

std::optional<std::uint64_t> ExportProgressTracker::default_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

ExportProgress ExportProgressTracker::snapshot(const std::optional<ExportProgressSource>& source,
                                               Clock::time_point now) {
    if (!source) return {};
    if (!size_checked_ || now - *size_checked_ >= std::chrono::seconds(1)) {
        if (const auto size = file_size_(source->output)) size_ = *size;  // a failed read keeps the last size
        size_checked_ = now;
    }
    if (source->block) {
        std::lock_guard lock(source->block->mutex);
        last_ = Sample{source->block->position, source->block->reached};
    }
    if (last_ && last_->position > 0 && !first_moving_) first_moving_ = last_;
    if (!estimate_ || !estimated_at_ || now - *estimated_at_ >= std::chrono::seconds(1)) {
        estimate_ = estimate(*source, now);
        estimated_at_ = now;
    }
    ExportProgress progress{.end_state = source->end ? 1u : 0u,
                            .end = source->end.value_or(0),
                            .position = last_ ? last_->position : 0,
                            .file_size = size_,
                            .phase = static_cast<std::uint8_t>(source->phase == 1 || source->phase == 2 ? source->phase : 0)};
    if (estimate_) {
        // Between recomputations the estimate counts down with the clock.
        const Clock::duration left = std::max(Clock::duration::zero(), *estimate_ - (now - *estimated_at_));
        const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
        progress.eta_secs = static_cast<std::uint64_t>(seconds.count());
        progress.eta_nanos = static_cast<std::uint32_t>(std::chrono::nanoseconds(left - seconds).count());
    }
    return progress;
}

std::optional<ExportProgressTracker::Clock::duration> ExportProgressTracker::estimate(
    const ExportProgressSource& source, Clock::time_point now) const {
    if (!source.end || !first_moving_ || !last_) return std::nullopt;
    const std::int64_t p = std::min(last_->position, *source.end);
    const std::int64_t done = p - first_moving_->position, remaining = *source.end - p;
    if (done <= 0) return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - first_moving_->reached).count();
    const double since_sample = std::chrono::duration<double>(now - last_->reached).count();
    const double seconds = elapsed * static_cast<double>(remaining) / static_cast<double>(done) - since_sample;
    if (!(seconds < 1e12)) return std::nullopt;  // does not fit a duration (or is not a number)
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

void report_frame_edit_failure(SharedWindowState& state) {
    state.loading_overlay.clear();
    push(state.toast_queue, i18n::tr("toast.frameEdit.failed").str(), kFailure, "frame-edit");
}

std::string report_unplayable_entry(const EntryLoadError& error, const std::optional<std::string>& file_name) {
    const std::string reason = error.text ? *error.text : i18n::tr("error.unsupportedOrDamaged").str();
    if (file_name)
        return i18n::tr_with_args("toast.skippedUnplayable", {{"filename", *file_name}, {"reason", reason}}).str();
    return i18n::tr_with_args(error.key, {{"message", reason}}).str();
}

std::optional<std::string> failed_entry_name(std::string_view locator, std::optional<std::string_view> title) {
    return url::locator_display_name(locator, title);
}

void report_load_failure(SharedWindowState& state, const EntryLoadError& error,
                         const std::optional<std::string>& file_name) {
    state.loading_overlay.clear();
    push(state.toast_queue, report_unplayable_entry(error, file_name), kFailure, "media-load-error");
}

}  // namespace nuvra::app::render_loop::control
