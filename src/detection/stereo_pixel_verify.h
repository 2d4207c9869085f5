// Side-by-side and over-under verification from pixels alone: the two halves of a stereo pair show
// one sharp phase-correlation peak at a small, almost horizontal offset that also holds in local
// blocks; a flat picture cut in two does not. Pure functions; any thread may call them, several at
// once. The re-check thread body below serves the render loop's later checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/thread.h"

namespace nuvra::detection {

// How samples of a luma plane are stored: 8-bit (1 byte), 16-bit full range, or 10-bit values in
// the low bits of 16-bit little-endian words (values above 1023 count as 1023).
enum class SampleDepth : std::uint8_t { Bits8 = 0, Bits16 = 1, Bits10 = 2 };

// Borrowed pixels, read-only.
struct PixelSource {
    enum class Kind : std::uint8_t { Rgba8, LumaPlane };
    Kind kind = Kind::Rgba8;
    SampleDepth depth = SampleDepth::Bits8;  // LumaPlane only
    std::uint32_t stride = 0;                // LumaPlane only: bytes from one row to the next
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;

    // Packed R, G, B, A bytes, rows back to back: valid when bytes = width × height × 4.
    static PixelSource rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes);
    // One sample per pixel: valid when width × sample bytes ≤ stride and the buffer holds every row.
    static PixelSource luma_plane(SampleDepth depth, std::uint32_t stride, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> bytes);
    bool is_valid() const;
};

enum class StereoRefuteReason : std::uint8_t {
    OddDimension,       // nothing measured: a requested split halves an odd dimension
    NoStereoSignature,  // blocks were tested and no split reached the basic peak strength
    PeakOutOfRange,     // a strong enough peak, but its offset or the blocks disagree
};

struct StereoPixelVerdict {
    enum class Kind : std::uint8_t { ConfirmedSbs, ConfirmedTb, Refuted, Inconclusive };
    Kind kind = Kind::Inconclusive;
    float psr = 0;                  // confirmed: peak-to-sidelobe ratio of the whole halves
    std::int32_t disparity_px = 0;  // confirmed: horizontal offset in grid cells (≤ 512 per side)
    bool clear = false;             // confirmed: the only qualifying split, and a strong one
    StereoRefuteReason reason = StereoRefuteReason::NoStereoSignature;  // refuted only

    bool is_confirmed() const { return kind == Kind::ConfirmedSbs || kind == Kind::ConfirmedTb; }
    // "ConfirmedSbs { psr: 93.2, disparity_px: 4, clear: true }", "Refuted { reason: OddDimension }"
    std::string debug_text() const;
    bool operator==(const StereoPixelVerdict&) const = default;
};

// Verifies the requested splits (side-by-side first). Invalid sources and pictures below 96 cells
// on the longer side are Inconclusive without a log event; otherwise one information event
// "pixel verify: ..." lists the measurements and the verdict.
StereoPixelVerdict verify_stereo_pixels(const PixelSource& source, bool check_side_by_side, bool check_over_under);

// One re-check request; owns its luma samples.
struct StereoVerifyJob {
    std::vector<std::uint8_t> luma;
    std::uint32_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t sample_depth = 0;  // SampleDepth
    bool check_side_by_side = false;
    bool check_over_under = false;
};

// Thread body: answers every job with one verdict, in order, until the job channel is closed and
// empty or the verdict receiver is gone.
void stereo_verify_worker(Receiver<StereoVerifyJob> jobs, Sender<StereoPixelVerdict> verdicts);

// Starts stereo_verify_worker on a thread named "stereo-recheck"; the error is the system's
// reason when no thread can start.
Result<NamedThread> start_stereo_recheck_thread(Receiver<StereoVerifyJob> jobs, Sender<StereoPixelVerdict> verdicts);

}  // namespace nuvra::detection
