// The shared window state's block that the render loop fills for the other threads: the adapter
// lists of the settings' graphics-card picker, the frame timing block of the performance
// readout, the frame period, the headset's park handshake for surface changes and the busy
// pointer's flags. Written by the render thread unless a field says otherwise; any thread reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_slot.h"

namespace nuvra::native::shell {

// One value per stage of a frame, in milliseconds, with a dirty mask: a writer stores the value
// and then sets the stage's bit; the readout takes the whole mask with one exchange and redraws
// the stages whose bits were set. A reader may see a value newer than the bit it took.
class FrameTimingBlock {
public:
    enum class Stage : std::uint8_t {
        Acquire = 0,            // bit 0x1: getting the swap-chain picture
        Top = 1,                // bit 0x2: from the loop head until the UI frame begins
        Present = 2,            // bit 0x4
        Picture = 3,            // bit 0x8: drawing the picture, up to the veil
        Ui = 4,                 // bit 0x10: UI canvases and backdrop
        Submit = 5,             // bit 0x20
        Post = 6,               // bit 0x40: the previous iteration after its present
        Ring = 7,               // bit 0x80: the side-by-side ring output
        Pacing = 8,             // bit 0x100: the loop tail's waits and sleep
        WaitBeforeCompose = 9,  // bit 0x200: frame start until composing begins
    };
    static constexpr std::size_t kStageCount = 10;
    static constexpr std::uint32_t bit(Stage stage) { return 1u << static_cast<std::uint32_t>(stage); }

    void store(Stage stage, float ms) {
        ms_[static_cast<std::size_t>(stage)].store(ms, std::memory_order_relaxed);
        dirty_.fetch_or(bit(stage), std::memory_order_release);
    }
    float value(Stage stage) const { return ms_[static_cast<std::size_t>(stage)].load(std::memory_order_relaxed); }
    // The stages written since the last call, as a mask of their bits.
    std::uint32_t take_dirty() { return dirty_.exchange(0, std::memory_order_acquire); }

    // The acquisition's running figures beside its last value (render thread writes them
    // before the Acquire bit).
    std::atomic<float> acquire_mean_ms{0.0f};
    std::atomic<float> acquire_spread_ms{0.0f};
    std::atomic<std::uint32_t> acquire_samples{0};  // up to 20

private:
    std::array<std::atomic<float>, kStageCount> ms_{};
    std::atomic<std::uint32_t> dirty_{0};
};

// The depth model the depth worker runs when it runs another than was asked: its catalogue row
// and input size. All zero while it runs what was asked.
struct WorkerDepthModel {
    std::uint16_t row = 0;
    std::uint16_t input_size = 0;
    bool operator==(const WorkerDepthModel&) const = default;
};

struct RenderFactsBlock {
    // The settings' graphics-card picker: the names it offers (hardware adapters, each once),
    // and the one "Auto" stands for; none before the start has enumerated them.
    LockedOptional<std::vector<std::string>> gpu_adapter_names;
    LockedOptional<std::string> auto_gpu_adapter_name;
    // No graphics card can draw the window and a software renderer does: the UI warns the user
    // until answered; `software_renderer_has_hardware` tells whether the picker offers a card.
    std::atomic<bool> software_renderer{false};
    std::atomic<bool> software_renderer_has_hardware{false};
    // The window's surface cannot be copied from: the UI's glass backdrop stays off.
    std::atomic<bool> glass_backdrop_off{false};

    FrameTimingBlock timing;
    std::atomic<float> frame_period_ms{1000.0f / 60.0f};  // 1000 / the frame cap
    std::atomic<float> loop_frame_ms{0.0f};               // the last iteration, head to head
    // The open video's pictures released unshown because they were late; `has_video_frames`
    // tells whether a video is open.
    std::atomic<bool> has_video_frames{false};
    std::atomic<std::uint64_t> video_frames_dropped{0};

    // A headset session runs (the device-lost texts name it). Headset thread.
    std::atomic<bool> headset_in_use{false};
    // The park handshake before a surface reconfigure: the headset thread keeps
    // `xr_loop_running` and answers a raised `xr_park_request` with `xr_parked`.
    std::atomic<bool> xr_loop_running{false}, xr_park_request{false}, xr_parked{false};

    // The busy pointer: `busy` shows it while nothing else asks; `busy_end` ends it at once.
    std::atomic<bool> busy{false}, busy_end{false};
    std::atomic<WorkerDepthModel> worker_depth_model{};
};

}  // namespace nuvra::native::shell
