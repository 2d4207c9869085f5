// The depth model's input made from the current frame: the depth-driven frame step records the
// GPU passes that turn the picture (its shown part, turned like the picture) into a normalised
// S x S RGB input, and the depth worker takes it back once the GPU has run them. Plus the source
// transform that says which part of the decoded picture the input shows. Plain records and pure
// functions here; the pipeline's operations are in pipeline.h. Owner thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace nuvra::video::pipeline {

// A request for the next depth input, filed for a frame that needs a depth map.
struct DepthStepRequest {
    std::uint64_t tag = 0;        // passed through to the input made for it
    std::uint64_t frame_key = 0;  // the frame the input belongs to
    std::uint32_t model_id = 0;
    std::uint32_t input_size = 0;  // S: the model's square input edge (0: the pipeline's depth size)
    std::array<float, 3> mean{};   // per-channel normalisation of the model (R, G, B)
    std::array<float, 3> deviation{1, 1, 1};
};

// A rectangle in normalised picture coordinates.
struct NormRect {
    float x = 0, y = 0, w = 1, h = 1;
    bool operator==(const NormRect&) const = default;
};

// Which part of the picture a depth input covers: the crop as a rectangle (width, height, x, y),
// with the picture's rotation and mirror when it was taken; mirror 2 marks a record without crop.
struct DepthInputTransform {
    std::array<float, 4> rect{1, 1, 0, 0};
    std::uint32_t quarter_turns = 0;
    std::uint8_t mirror = 2;
    bool operator==(const DepthInputTransform&) const = default;
};

// The region of the shown picture that depth is estimated on, moving smoothly to a new target.
struct InferenceRegion {
    NormRect start;
    NormRect target;
    std::chrono::steady_clock::time_point started{};
};
// The target once both are equal or a second has passed; before, the four edges (left, top, and
// the right and bottom margins) eased from start to target by 3t^2 - 2t^3.
NormRect inference_region_at(const InferenceRegion& region, std::chrono::steady_clock::time_point now);

// What the input encoder reads of the decoded picture.
struct SourceTransform {
    NormRect crop;    // the shown part of the decoded picture
    NormRect region;  // the inference region, in the shown (cropped, turned) picture
    std::uint32_t generation = 0;
    // The region turned back into the decoded picture and placed in the crop: scale x, scale y,
    // offset x, offset y.
    std::array<float, 4> source_window{1, 1, 0, 0};
};

// What the transform keeps between calls.
struct SourceTransformState {
    std::optional<std::pair<NormRect, std::uint32_t>> last;  // crop and quarter turns
    std::uint32_t generation = 0;
    InferenceRegion region;
};

// The transform for a crop and a rotation (0 to 3 quarter turns). A changed crop or rotation (a
// NaN always counts as a change) starts a new generation and restarts the region at the whole
// picture.
SourceTransform update_source_transform(SourceTransformState& state, const NormRect& crop, std::uint32_t quarter_turns,
                                        std::chrono::steady_clock::time_point now);

// One depth input, taken back from the GPU.
struct ModelInput {
    std::uint64_t tag = 0;
    std::uint64_t frame_key = 0;
    std::uint32_t size = 0;      // S
    std::vector<float> values;   // 3 x S x S: red, green, blue planes, rows top to bottom, normalised
    DepthInputTransform transform;
};

}  // namespace nuvra::video::pipeline
