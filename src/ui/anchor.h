// UI anchors: named rects of UI elements (with the range and value of sliders) that widgets
// record while they draw and that the next frame begin writes as one JSON object to a file,
// only when it changed. Nothing is recorded or written while no output path is set.
// Render thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/geometry.h"

namespace nuvra::ui {

// The two ends of a slider's track (screen x) with its range and value.
struct SliderFacts {
    float x0 = 0, x1 = 0, min = 0, max = 0, value = 0;
};

struct AnchorEntry {
    std::string name;                   // "name", "name#2", "name#3" for repeats in one frame
    std::optional<SliderFacts> slider;
    Rect rect;                          // visible rect in physical pixels (ctx_screen_rect)
};

struct AnchorRecorder {
    std::vector<AnchorEntry> anchors;   // recorded since the last flush
    std::string last_written;           // JSON of the last successful write
    std::optional<std::filesystem::path> output_path;
    std::unordered_map<std::string, std::uint32_t> name_counts;
    bool has_warned = false;            // a failed write was logged; later failures are silent
};

// Records one anchor; nothing without an output path or with an empty visible rect. Callers
// test `output_path` first so that names and facts are not built while anchors are off.
void anchor_record(AnchorRecorder& recorder, std::string_view name, Rect rect,
                   std::optional<SliderFacts> slider = std::nullopt);

// The anchors as the file holds them: compact JSON, names in byte order, numbers in their
// shortest round-trip form, null for numbers that are not finite.
std::string anchors_json(const std::vector<AnchorEntry>& anchors);

// Writes the recorded anchors when the text differs from the last write (replacing the file
// atomically) and empties the list and the name counts. A failed write is logged once
// ("could not write UI anchors") and tried again at the next flush. Only with an output path.
void anchors_flush(AnchorRecorder& recorder);

}  // namespace nuvra::ui
