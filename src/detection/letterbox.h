// Black-bar (letterbox and pillarbox) detection for the automatic crop. It reads no pixels: the
// video pipeline draws the line probe over the eye picture, and this module collects the probe's
// per-row and per-column byte pairs for about a second, derives the bars, confirms each by a
// bright line just inside it, and returns the content rectangle. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::detection {

// One probe line (row or column): the line value and the line mean, 0..255 each.
struct ProbeLine {
    std::uint8_t value = 0;
    std::uint8_t mean = 0;
    bool operator==(const ProbeLine&) const = default;
};

// One decoded line-probe read-back.
struct LineProbeResult {
    std::vector<ProbeLine> rows;
    std::uint32_t row_count = 0;
    std::uint32_t column_count = 0;
    std::vector<ProbeLine> columns;
    std::uint32_t total = 0;
    std::uint32_t cells = 0;  // rows × columns, 4,294,967,295 when that does not fit
};

// Decodes the probe's read-back words (per-row values, per-column values, the total, per-row sums,
// per-column sums; little-endian 32-bit). Nothing when fewer than (rows + columns) × 8 + 4 bytes.
std::optional<LineProbeResult> decode_line_probe(std::span<const std::uint8_t> bytes, std::uint32_t rows,
                                                 std::uint32_t columns);

struct LetterboxResult {
    static constexpr std::int32_t nothing_decided = -1;
    static constexpr std::int32_t bars_found = 0;
    static constexpr std::int32_t no_bars = 1;
    static constexpr std::int32_t undecided = 2;

    std::int32_t kind = nothing_decided;
    float x = 0, y = 0, width = 1, height = 1;  // content, in fractions of the displayed picture
};

// The shape the bars are measured against: one eye's displayed size before any crop, in square
// pixels, and the picture's rotation in quarter turns (the rectangle is given displayed).
struct LetterboxPicture {
    std::uint32_t eye_width = 1;
    std::uint32_t eye_height = 1;
    std::uint8_t quarter_turns = 0;  // 0 to 3
};

// Bars from collected probe samples: kind bars_found with the rectangle, no_bars, or undecided
// (no usable sample, or a bar whose edge cannot be confirmed).
LetterboxResult decide_letterbox(const std::vector<LineProbeResult>& samples, const LetterboxPicture& picture);

// The staging buffer of the latest probe copy, mapped through the GPU layer.
class ProbeReadback {
public:
    enum class MapState : std::uint8_t { Pending, Ready, Failed };
    virtual ~ProbeReadback() = default;
    virtual void request_map() = 0;  // starts the asynchronous mapping
    virtual MapState map_state() = 0;
    virtual std::span<const std::uint8_t> mapped_bytes() = 0;  // while Ready
    virtual void unmap() = 0;
};

// The video pipeline's letterbox fields. The pipeline activates a collection (slot Idle, start
// instant set) and moves the slot to MapToStart with each new probe copy; detect_letterbox makes
// the slot Inactive when it decides.
struct LetterboxCollection {
    enum class Slot : std::uint8_t { Inactive, Idle, MapToStart, MapPending };
    Slot slot = Slot::Inactive;
    ProbeReadback* readback = nullptr;  // the latest probe copy; owned by the pipeline
    std::vector<LineProbeResult> samples;
    std::uint32_t probe_rows = 0;
    std::uint32_t probe_columns = 0;
    std::chrono::steady_clock::time_point started{};
    bool stop = false;  // ends the collection early
    LetterboxPicture picture;
};

// Called once per displayed frame: advances the read-back, and after about a second of samples (or
// the stop flag, or 3 s without any) decides. `result.kind` stays nothing_decided until then.
void detect_letterbox(LetterboxResult& result, LetterboxCollection& collection,
                      std::chrono::steady_clock::time_point now);

}  // namespace nuvra::detection
