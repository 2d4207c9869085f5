// The render loop's notices and their texts: the image profile in use and the screen it applies
// to, the automatic crop's verdict, the performance snapshot's copy, the end of a video export
// with the texts of its errors and the export's progress, a frame that failed to reach the
// editor, and a playlist entry that failed to open. Render thread unless a function says
// otherwise; toasts go through the shared window state's queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::control {

using native::shell::SharedWindowState;

// ---- Image profiles ----

struct ImageProfileEntry {
    std::uint32_t id = 0;
    std::string name;
};
struct ImageProfileResolution {
    std::vector<ImageProfileEntry> profiles;
    std::optional<std::uint32_t> selected;
    std::string screen_name;        // may be empty
    std::int64_t screen_index = 0;  // -1 the headset, -2 a screen that was not identified
};
// The selected profile's name; empty when the id names no profile; "Standard" without a selection.
std::string selected_entry_label(const ImageProfileResolution& resolution);
// "the headset", "an unknown screen", "monitor <name>" or "an unnamed monitor".
std::string describe_output_target(const ImageProfileResolution& resolution);
// The info line "image profile switched to "<name>" for <target>".
std::string profile_switch_line(const ImageProfileResolution& resolution);

// ---- Automatic crop ----

struct AutoCropVerdict {
    enum class Kind : std::uint8_t { Applied, None, TooDark };
    Kind kind = Kind::None;
    native::shell::CropRect rect;  // with Applied
};
// Logs the verdict; unless suppressed, stores an applied crop and shows its notice (id
// "auto-crop", so a newer verdict replaces the older notice).
void apply_auto_crop_result(SharedWindowState& state, const AutoCropVerdict& verdict);

// ---- Performance snapshot copy ----

// The copy state the UI shows: 2 while the copy runs, 3 done, 4 failed.
inline constexpr std::uint8_t kSnapshotCopying = 2, kSnapshotCopied = 3, kSnapshotCopyFailed = 4;
// The end of the clipboard copy, on the thread that copied: moves the state on only from 2, and
// shows the outcome (id "performance-snapshot").
void on_snapshot_copied(ui::toasts::ToastQueue& queue, std::atomic<std::uint8_t>& copy_state,
                        const std::optional<std::string>& error);

// ---- Video export ----

struct VideoWriterError {
    struct NoEncoder {
        bool is_h265 = false;
        std::uint32_t width = 0, height = 0;
    };
    struct EncoderSetupFailed { std::string encoder, cause; };
    struct CreateFailed { std::string cause; };
    struct SourceOpenFailed { std::string cause; };
    struct StepFailed { std::string step, cause; };
    struct StreamMissing { std::uint32_t stream = 0; };
    std::variant<NoEncoder, EncoderSetupFailed, CreateFailed, SourceOpenFailed, StepFailed, StreamMissing> error;
};

struct VideoExportError {
    enum class Kind : std::uint8_t {
        OpenFailed, DecodeFailed, LayoutNotWritable, EmptyRange, WriterFailed, GpuOutOfMemory,
        ConvertedWaitFailed, ConvertedMapFailed, ConvertedMappingVanished, ConvertedTimedOut,
        DepthStalled, EncoderStopped, StartFailed, ExportStopped,
    };
    Kind kind = Kind::ExportStopped;
    std::string detail;  // the inner error, the range (EmptyRange) or what was being built
    std::string cause;   // GpuOutOfMemory: the inner error
    std::optional<VideoWriterError> writer;  // WriterFailed
};

std::string export_writer_error_display(const VideoWriterError& error);
std::string export_error_display(const VideoExportError& error);

enum class ExportOutcome : std::uint8_t { Finished, Stopped, Failed };
// The export's end notice (id "video-export"); a failure as a failure notice with its text.
void report_export_end(ui::toasts::ToastQueue& queue, ExportOutcome outcome, std::string_view name,
                       const std::optional<VideoExportError>& error);

// The progress block the export worker writes and the render loop samples.
struct ExportProgressBlock {
    std::mutex mutex;  // leaf lock
    std::int64_t position = 0;  // 100-ns units
    std::chrono::steady_clock::time_point reached{};
};

// What the UI draws the running export from.
struct ExportProgress {
    std::uint64_t end_state = 2;  // 1 end known, 0 not known, 2 no export runs
    std::int64_t end = 0;
    std::uint64_t eta_secs = 0;
    std::uint32_t eta_nanos = UINT32_MAX;  // UINT32_MAX: no estimate
    std::int64_t position = 0;
    std::uint64_t file_size = 0;
    std::uint8_t phase = 0;       // 1 or 2, else 0
};

// The running export as the snapshot reads it.
struct ExportProgressSource {
    std::optional<std::int64_t> end;
    std::filesystem::path output;
    ExportProgressBlock* block = nullptr;
    std::uint8_t phase = 0;
};

// Keeps what the per-frame snapshot needs between frames: the samples, the output file's size
// checked once a second and the estimate recomputed once a second, counting down in between.
class ExportProgressTracker {
public:
    using Clock = std::chrono::steady_clock;
    using FileSize = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

    explicit ExportProgressTracker(FileSize file_size = default_file_size) : file_size_(std::move(file_size)) {}

    // `source` absent: no export runs, nothing is read.
    ExportProgress snapshot(const std::optional<ExportProgressSource>& source, Clock::time_point now);

    static std::optional<std::uint64_t> default_file_size(const std::filesystem::path& path);

private:
    struct Sample {
        std::int64_t position = 0;
        Clock::time_point reached{};
    };
    std::optional<Clock::duration> estimate(const ExportProgressSource& source, Clock::time_point now) const;

    FileSize file_size_;
    std::optional<Sample> last_, first_moving_;
    std::optional<Clock::time_point> size_checked_;
    std::uint64_t size_ = 0;
    std::optional<Clock::time_point> estimated_at_;
    std::optional<Clock::duration> estimate_;
};

// ---- Failure notices ----

// A frame could not be taken into the photo editor: the loading overlay goes, and the failure
// notice "toast.frameEdit.failed" shows (id "frame-edit").
void report_frame_edit_failure(SharedWindowState& state);

// Why an entry could not be played: the error's text key, and its own text when it carries one.
struct EntryLoadError {
    std::string key;
    std::optional<std::string> text;
};
// The notice's text: "Skipped <name> - <reason>" with a file name, else the error's key with
// the reason as its message.
std::string report_unplayable_entry(const EntryLoadError& error, const std::optional<std::string>& file_name);
// The name a failed entry is shown under (its title when it has one); secrets redacted.
std::optional<std::string> failed_entry_name(std::string_view locator, std::optional<std::string_view> title);
// What the load step does when an entry fails to open: clears the loading overlay and shows the
// failure notice with the id "media-load-error" (a newer failure replaces it).
void report_load_failure(SharedWindowState& state, const EntryLoadError& error,
                         const std::optional<std::string>& file_name);

}  // namespace nuvra::app::render_loop::control
