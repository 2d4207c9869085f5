// Which graphics adapter the render loop runs on, and how its device failures are described:
// pure decisions over adapter facts and memory figures, so that they can be driven with made-up
// adapter lists. The GPU calls around them are in gpu_setup.cpp and device_failure.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gpu/types.h"

namespace nuvra::app::render_loop::presenter {

struct AdapterCandidate {
    std::string name;
    gpu::AdapterKind kind = gpu::AdapterKind::Other;
    std::uint32_t vendor_id = 0, device_id = 0;
    bool can_present = false;  // a queue of it can present to the window's surface
};

// Lower is better: discrete 1, integrated 2, other 3, virtual 4, processor 5.
int adapter_rank(gpu::AdapterKind kind);

// The names the settings' picker offers: every adapter that is not a processor, in enumeration
// order, each (vendor id, device id, name) once.
std::vector<std::string> picker_adapter_names(std::span<const AdapterCandidate> adapters);

// "Auto": the best-ranked adapter that can present, enumeration order among equal ranks.
std::optional<std::size_t> auto_adapter(std::span<const AdapterCandidate> adapters);

// "no compatible GPU adapter: none of the {count} enumerated {backends} adapter(s) can present
// to this window".
std::string no_adapter_text(std::size_t count, std::string_view backends);

// Where the choice may be steered from, strongest first.
struct AdapterWishes {
    std::optional<std::string> perf_test;        // the card a performance test asked for
    std::optional<std::string> restart;          // a restart after a stalled start: this start's card ...
    std::optional<std::string> restart_stalled;  // ... and the one that stalled
    std::optional<std::string> persisted;        // the setting `preferred_gpu_adapter`
};

struct AdapterDecision {
    std::size_t chosen = 0;
    std::optional<std::size_t> auto_hint;  // what "Auto" resolved to before the wishes were heard
    bool preferred_used = false;           // the wished-for card was taken
    // The persisted pick named a processor adapter: it is dropped for this run (and not wished for).
    std::optional<std::string> dropped_software_pick;
    // The wished-for card is missing or cannot present: Auto stands in, the user is told.
    std::optional<std::string> missing_preferred;
    std::optional<std::string> wanted;        // the name that was wished for, if any
    // Restart notice (the restart's card was asked for and no performance test runs).
    bool restart_notice = false;
    // The performance test asked for another card than the chosen one.
    bool perf_test_mismatch = false;
    // No card can draw: a processor adapter does and the user is warned.
    bool software_renderer = false;
};

// The whole choice: persisted processor picks dropped, the wished-for card (performance test,
// else restart, else persisted) when it is enumerated under exactly that name and can present,
// else Auto. Fails with `no_adapter_text` when no adapter can present.
Result<AdapterDecision> decide_adapter(std::span<const AdapterCandidate> adapters, const AdapterWishes& wishes,
                                       std::string_view backends);

// The names of every adapter but the picked one, each once, in enumeration order (the
// stalled-start watchdog offers them).
std::vector<std::string> other_adapter_names(std::span<const AdapterCandidate> adapters, std::size_t picked);

// A driver version for reports: the driver's own text when it has one, else the packed version
// as A.B.C.D (16 bits each, A highest), with " (NVIDIA M.mm)" after it for vendor 0x10DE; none
// without either.
std::optional<std::string> adapter_driver_version_text(const std::optional<std::string>& text,
                                                       std::optional<std::uint64_t> packed, std::uint32_t vendor_id);

// Video memory of one segment group, bytes; either figure may be unknown.
struct SegmentMemory {
    std::uint64_t usage = 0;
    std::uint64_t budget = 0;
};
struct VideoMemory {
    std::optional<SegmentMemory> local;   // the card's own memory
    std::optional<SegmentMemory> shared;  // system memory the card may use
};
enum class MemoryPressure : std::uint8_t { LocalNearBudget = 0, SharedNearBudget = 1, NoPressure = 2, Unknown = 3 };

// " | VRAM {usage}/{budget} MiB local, {usage}/{budget} MiB shared" for the known segments (empty
// without any), and how close the device came to running out.
struct VideoMemoryVerdict {
    std::string text;
    MemoryPressure pressure = MemoryPressure::Unknown;
};
VideoMemoryVerdict describe_video_memory(const VideoMemory& memory);

// The UI text key of the device-lost report.
std::string_view device_lost_text_key(MemoryPressure pressure, bool headset_in_use);

}  // namespace nuvra::app::render_loop::presenter
