// The loading overlay: the notice drawn over the picture while something opens ("Opening
// video…"), with its optional progress and a cancel flag the opening worker polls. One slot in the
// shared window state behind its own leaf lock; any thread replaces or clears it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nuvra::native::shell {

// What the overlay announces: an opening, or a connection to a stream.
enum class LoadingKind : std::uint8_t { Opening = 0, ConnectingStream = 2 };

struct LoadingOverlay {
    std::string text;  // translated
    std::optional<float> progress;  // 0..1; none while unknown
    std::optional<std::chrono::steady_clock::time_point> started;
    std::optional<std::chrono::steady_clock::time_point> expires;
    std::shared_ptr<std::atomic<bool>> cancel;  // set to ask the job to stop; may be null
    LoadingKind kind = LoadingKind::Opening;
};

class LoadingOverlaySlot {
public:
    // Replaces the overlay; the previous one is released.
    void set(LoadingOverlay overlay) {
        std::lock_guard lock(mutex_);
        overlay_ = std::move(overlay);
    }
    // The label and progress of the load in progress, replaced together; nothing without one.
    void update_progress(std::string text, std::optional<float> progress) {
        std::lock_guard lock(mutex_);
        if (!overlay_) return;
        overlay_->text = std::move(text);
        overlay_->progress = progress;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        overlay_.reset();
    }
    std::optional<LoadingOverlay> get() const {
        std::lock_guard lock(mutex_);
        return overlay_;
    }

private:
    mutable std::mutex mutex_;  // leaf lock, guards overlay_
    std::optional<LoadingOverlay> overlay_;
};

}  // namespace nuvra::native::shell
