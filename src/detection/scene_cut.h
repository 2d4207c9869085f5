// Scene-cut detection on decoded video pictures held in memory: whether a picture starts a new
// shot, so that state carried from frame to frame (depth estimates, smoothed colours) can be
// dropped at a hard cut. The detector reads a small summary of each picture (a 32 x 32 grid of
// luma means, a luma histogram and a joint chroma histogram), compares it with the previous
// picture's and judges the change against the changes of the last frames, so that steady motion,
// fades and flicker that stay alike from frame to frame are not taken for cuts. Any thread; one
// history per caller.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace nuvra::detection {

// A borrowed view of one picture's planes. Samples are one byte, or with `wide_samples` 16-bit
// little-endian values holding 10 bits (read as value / 4, at most 255). A sample whose bytes are
// not all inside its plane is skipped, so a short plane is measured from what it holds.
struct SceneCutPicture {
    std::span<const std::uint8_t> luma;
    std::uint32_t luma_stride = 0;  // bytes from one row's start to the next
    std::uint32_t width = 0, height = 0;  // luma samples
    // Chroma: two planes (U, V), or one plane of interleaved U, V pairs; empty for none.
    std::span<const std::uint8_t> chroma_u, chroma_v;
    std::uint32_t chroma_stride = 0;
    bool chroma_interleaved = false;
    std::uint8_t chroma_shift_x = 1, chroma_shift_y = 1;  // log2 of the chroma subsampling
    bool wide_samples = false;
};

// What the detector keeps between pictures. `clear` forgets everything: the next picture is
// measured as a first one.
struct SceneCutHistory {
    static constexpr std::size_t kGrid = 32;
    static constexpr std::size_t kChanges = 8;

    std::vector<float> grid;  // the previous picture's luma grid; empty before the first
    std::array<float, 64> luma_histogram{}, chroma_histogram{};
    bool had_chroma = false;
    std::deque<float> changes;  // the change scores of the last pictures, oldest first
    std::int32_t frames_since_cut = -1;  // -1 until the first cut

    void clear() { *this = {}; }
};

// True when `picture` starts a new shot. The first picture after a clear is never a cut, and after
// a cut the next three pictures cannot be one. A picture that cannot be measured (no sides, no
// sample inside its planes) answers false and leaves the history as it was.
bool scene_cut_detect(SceneCutHistory& history, const SceneCutPicture& picture);

}  // namespace nuvra::detection
