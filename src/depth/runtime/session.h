// Model sessions: building an ONNX Runtime session for a model file on an inference device, and
// running a depth model on one prepared picture. A session is used by one thread at a time (its
// owner: the depth worker, the splat generator or object selection); building may run on any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "depth/depth_range.h"
#include "depth/error.h"
#include "depth/runtime/onnx_runtime.h"

namespace nuvra::depth {

// One open session. Move-only; releases the session when destroyed.
class ModelSession {
public:
    ModelSession(ModelSession&&) noexcept;
    ModelSession& operator=(ModelSession&&) noexcept;
    ~ModelSession();

    const InferenceDevice& device() const { return *device_; }

private:
    friend DepthResult<ModelSession> build_depth_session(std::shared_ptr<const InferenceDevice>, bool, std::uint32_t,
                                                         const std::filesystem::path&);
    friend struct SessionAccess;
    ModelSession(std::shared_ptr<const InferenceDevice> device, void* session);
    std::shared_ptr<const InferenceDevice> device_;
    void* session_ = nullptr;  // the runtime's OrtSession
};

// Builds a session for the model file at `model`. With `fix_dims` the graph's free dimensions
// "batch_size", "height" and "width" are fixed to 1, `size` and `size`. Errors:
// RuntimeUnavailable, OnnxRuntime with the context of the failed step ("Session::builder",
// "with_dimension_override(height)", "commit_from_file", ...).
DepthResult<ModelSession> build_depth_session(std::shared_ptr<const InferenceDevice> device, bool fix_dims,
                                              std::uint32_t size, const std::filesystem::path& model);

// A depth session with its buffers: input [1, 3, S, S] and output [1, S, S] or [1, 1, S, S],
// each float32 or float16.
struct DepthEstimator {
    ModelSession session;
    std::string input_name;
    std::string output_name;
    bool is_input_f16 = false;
    bool is_output_f16 = false;
    std::uint32_t size = 0;                   // S
    std::vector<std::uint16_t> input_scratch;  // 3 x S x S half floats, for a float16 input
    std::vector<float> output;                // S x S
    std::optional<std::vector<float>> raw_copy;  // when present, the raw output before normalisation
    DepthRangeState range_state;
    std::vector<std::uint8_t> depth_bytes;    // S x S
    std::optional<DepthRange> last_range;
};

// Makes the estimator of `session` at size S: reads its first input's and output's element types
// and names, and sizes the buffers. Errors: NoInputs, NoOutputs, UnsupportedType ("model input
// type ... is not supported" for anything but float32 and float16 tensors), OnnxRuntime.
DepthResult<DepthEstimator> make_depth_estimator(ModelSession session, std::uint32_t size);

// Milliseconds of one run.
struct RunTimings {
    float run_ms = 0;        // wall time from entry until the model run returned
    float cpu_ms = 0;        // the calling thread's CPU time over the same span
    float read_back_ms = 0;  // wall time from the run's end until the output is stored
};

// Runs the model on `input` (3 x S x S values in [1, 3, S, S] order; the caller checks the count).
// With `raw` false the output is normalised into depth_bytes (and last_range); with `raw` true it
// is only stored, as f32, in `output`. Errors: OnnxRuntime ("from_array_view", "session.run",
// "extract f16"/"extract f32"), NoOutput, OutputShape, OutputSize. A failed run leaves the
// output, bytes and range as they were.
DepthResult<RunTimings> run_onnx_session(DepthEstimator& estimator, std::span<const float> input, bool raw);

// Which of the object-selection decoder's four masks to use: the best-scoring of masks 1..3
// (scores in total order, a tie to the higher index), or mask 0 when it is stable and
// `pick_only` is false. Needs at least 65536 mask values and 4 scores.
std::size_t choose_sam_mask(std::span<const float> masks, std::span<const float> iou, bool pick_only);

}  // namespace nuvra::depth
