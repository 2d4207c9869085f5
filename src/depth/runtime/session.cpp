#include "depth/runtime/session.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/float16.h"
#include "depth/runtime/internal/ort_api.h"

namespace nuvra::depth {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The runtime objects behind a ModelSession, for this file only.
struct SessionAccess {
    static ort::OrtSession* session(const ModelSession& s) { return static_cast<ort::OrtSession*>(s.session_); }
};

namespace {

const ort::Api& api() { return *onnx_runtime_environment()->api; }

std::string take_message(ort::OrtStatus* status) {
    std::string text = api().GetErrorMessage(status);
    api().ReleaseStatus(status);
    return text;
}

// Owns one runtime object and releases it with `Release`.
template <class T, void (*ort::Api::*Release)(T*)>
struct Owned {
    T* object = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object) (api().*Release)(object);
    }
};
using OwnedOptions = Owned<ort::OrtSessionOptions, &ort::Api::ReleaseSessionOptions>;
using OwnedValue = Owned<ort::OrtValue, &ort::Api::ReleaseValue>;
using OwnedTypeInfo = Owned<ort::OrtTypeInfo, &ort::Api::ReleaseTypeInfo>;
using OwnedShape = Owned<ort::OrtTensorTypeAndShapeInfo, &ort::Api::ReleaseTensorTypeAndShapeInfo>;

double thread_cpu_ms() {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

float ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<float, std::milli>(to - from).count();
}

// The CPU memory description the input tensors view, made once.
const ort::OrtMemoryInfo* cpu_memory() {
    static ort::OrtMemoryInfo* const memory = [] {
        ort::OrtMemoryInfo* info = nullptr;
        if (ort::OrtStatus* status = api().CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &info)) {
            api().ReleaseStatus(status);
            return static_cast<ort::OrtMemoryInfo*>(nullptr);
        }
        return info;
    }();
    return memory;
}

struct TensorKind {
    bool is_f16 = false;
};

DepthResult<TensorKind> tensor_kind(ort::OrtSession* session, std::size_t index, bool is_input) {
    const char* side = is_input ? "input" : "output";
    OwnedTypeInfo info;
    ort::OrtStatus* status = is_input ? api().SessionGetInputTypeInfo(session, index, &info.object)
                                      : api().SessionGetOutputTypeInfo(session, index, &info.object);
    if (status) return std::unexpected(DepthError::onnx_runtime("type info", take_message(status)));
    ort::ValueType value_type{};
    if (ort::OrtStatus* s = api().GetOnnxTypeFromTypeInfo(info.object, &value_type))
        return std::unexpected(DepthError::onnx_runtime("type info", take_message(s)));
    if (value_type != ort::kValueTensor)
        return std::unexpected(DepthError::unsupported_type(side, "value of kind " + std::to_string(value_type)));
    const ort::OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (ort::OrtStatus* s = api().CastTypeInfoToTensorInfo(info.object, &tensor))
        return std::unexpected(DepthError::onnx_runtime("type info", take_message(s)));
    ort::ElementType element{};
    if (ort::OrtStatus* s = api().GetTensorElementType(tensor, &element))
        return std::unexpected(DepthError::onnx_runtime("type info", take_message(s)));
    if (element == ort::kElementFloat) return TensorKind{false};
    if (element == ort::kElementFloat16) return TensorKind{true};
    return std::unexpected(DepthError::unsupported_type(side, "tensor of element type " + std::to_string(element)));
}

DepthResult<std::string> io_name(ort::OrtSession* session, std::size_t index, bool is_input) {
    ort::OrtAllocator* allocator = nullptr;
    if (ort::OrtStatus* s = api().GetAllocatorWithDefaultOptions(&allocator))
        return std::unexpected(DepthError::onnx_runtime("allocator", take_message(s)));
    char* name = nullptr;
    ort::OrtStatus* status = is_input ? api().SessionGetInputName(session, index, allocator, &name)
                                      : api().SessionGetOutputName(session, index, allocator, &name);
    if (status) return std::unexpected(DepthError::onnx_runtime("name", take_message(status)));
    std::string text(name);
    if (ort::OrtStatus* s = api().AllocatorFree(allocator, name)) api().ReleaseStatus(s);
    return text;
}

// Checks the output's shape, S x S in [1, S, S] or [1, 1, S, S], and gives its values.
DepthResult<std::span<const std::byte>> checked_output(ort::OrtValue* value, std::uint32_t size, bool is_f16) {
    const char* context = is_f16 ? "extract f16" : "extract f32";
    OwnedShape shape;
    if (ort::OrtStatus* s = api().GetTensorTypeAndShape(value, &shape.object))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    ort::ElementType element{};
    if (ort::OrtStatus* s = api().GetTensorElementType(shape.object, &element))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    if (element != (is_f16 ? ort::kElementFloat16 : ort::kElementFloat))
        return std::unexpected(DepthError::onnx_runtime(context, "the output's element type differs from the model's"));
    std::size_t rank = 0;
    if (ort::OrtStatus* s = api().GetDimensionsCount(shape.object, &rank))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    std::vector<std::int64_t> dims(rank);
    if (ort::OrtStatus* s = api().GetDimensions(shape.object, dims.data(), rank))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    const bool is_depth_shape = (rank == 3 && dims[0] == 1) || (rank == 4 && dims[0] == 1 && dims[1] == 1);
    if (!is_depth_shape) return std::unexpected(DepthError::output_shape(dims));
    const std::int64_t height = dims[rank - 2], width = dims[rank - 1];
    if (height != size || width != size) return std::unexpected(DepthError::output_size(height, width, size));
    std::size_t count = 0;
    if (ort::OrtStatus* s = api().GetTensorShapeElementCount(shape.object, &count))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    if (count != static_cast<std::size_t>(size) * size) return std::unexpected(DepthError::non_contiguous());
    void* data = nullptr;
    if (ort::OrtStatus* s = api().GetTensorMutableData(value, &data))
        return std::unexpected(DepthError::onnx_runtime(context, take_message(s)));
    return std::span(static_cast<const std::byte*>(data), count * (is_f16 ? 2 : 4));
}

}  // namespace

ModelSession::ModelSession(std::shared_ptr<const InferenceDevice> device, void* session)
    : device_(std::move(device)), session_(session) {}
ModelSession::ModelSession(ModelSession&& other) noexcept
    : device_(std::move(other.device_)), session_(std::exchange(other.session_, nullptr)) {}
ModelSession& ModelSession::operator=(ModelSession&& other) noexcept {
    if (this != &other) {
        if (session_) api().ReleaseSession(static_cast<ort::OrtSession*>(session_));
        device_ = std::move(other.device_);
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}
ModelSession::~ModelSession() {
    if (session_) api().ReleaseSession(static_cast<ort::OrtSession*>(session_));
}

DepthResult<ModelSession> build_depth_session(std::shared_ptr<const InferenceDevice> device, bool fix_dims,
                                              std::uint32_t size, const fs::path& model) {
    const OnnxRuntime* runtime = onnx_runtime_environment();
    if (!runtime || !device) return std::unexpected(DepthError::runtime_unavailable());
    OwnedOptions options;
    if (ort::OrtStatus* s = api().CreateSessionOptions(&options.object))
        return std::unexpected(DepthError::onnx_runtime("Session::builder", take_message(s)));
    // The CPU execution provider is the runtime's own: it needs no registration.
    if (fix_dims) {
        const std::pair<const char*, std::int64_t> overrides[] = {
            {"batch_size", 1}, {"height", size}, {"width", size}};
        for (const auto& [name, value] : overrides)
            if (ort::OrtStatus* s = api().AddFreeDimensionOverrideByName(options.object, name, value))
                return std::unexpected(DepthError::onnx_runtime(
                    std::string("with_dimension_override(") + name + ")", take_message(s)));
    }
    std::error_code error;
    if (!fs::is_regular_file(model, error))
        return std::unexpected(DepthError::onnx_runtime("commit_from_file", "no model file at " + model.string()));
    ort::OrtSession* session = nullptr;
    if (ort::OrtStatus* s = api().CreateSession(runtime->env, model.c_str(), options.object, &session))
        return std::unexpected(DepthError::onnx_runtime("commit_from_file", take_message(s)));
    return ModelSession(std::move(device), session);
}

DepthResult<DepthEstimator> make_depth_estimator(ModelSession session, std::uint32_t size) {
    ort::OrtSession* handle = SessionAccess::session(session);
    std::size_t inputs = 0, outputs = 0;
    if (ort::OrtStatus* s = api().SessionGetInputCount(handle, &inputs))
        return std::unexpected(DepthError::onnx_runtime("inputs", take_message(s)));
    if (ort::OrtStatus* s = api().SessionGetOutputCount(handle, &outputs))
        return std::unexpected(DepthError::onnx_runtime("outputs", take_message(s)));
    if (inputs == 0) return std::unexpected(DepthError::no_inputs());
    if (outputs == 0) return std::unexpected(DepthError::no_outputs());
    auto input_kind = tensor_kind(handle, 0, true);
    if (!input_kind) return std::unexpected(input_kind.error());
    auto output_kind = tensor_kind(handle, 0, false);
    if (!output_kind) return std::unexpected(output_kind.error());
    auto input_name = io_name(handle, 0, true);
    if (!input_name) return std::unexpected(input_name.error());
    auto output_name = io_name(handle, 0, false);
    if (!output_name) return std::unexpected(output_name.error());
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    DepthEstimator estimator{.session = std::move(session),
                             .input_name = std::move(*input_name),
                             .output_name = std::move(*output_name),
                             .is_input_f16 = input_kind->is_f16,
                             .is_output_f16 = output_kind->is_f16,
                             .size = size};
    if (estimator.is_input_f16) estimator.input_scratch.resize(3 * plane);
    estimator.output.resize(plane);
    estimator.depth_bytes.resize(plane);
    return estimator;
}

DepthResult<RunTimings> run_onnx_session(DepthEstimator& estimator, std::span<const float> input, bool raw) {
    const Clock::time_point start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    const std::uint32_t size = estimator.size;
    const std::size_t values = 3 * static_cast<std::size_t>(size) * size;

    void* data = nullptr;
    std::size_t bytes = 0;
    ort::ElementType element = ort::kElementFloat;
    if (estimator.is_input_f16) {
        const std::size_t count = std::min(input.size(), values);
        for (std::size_t i = 0; i < count; ++i) estimator.input_scratch[i] = float_to_half(input[i]);
        data = estimator.input_scratch.data();
        bytes = estimator.input_scratch.size() * sizeof(std::uint16_t);
        element = ort::kElementFloat16;
    } else {
        // The tensor views the caller's values; the runtime only reads an input.
        data = const_cast<float*>(input.data());
        bytes = std::min(input.size(), values) * sizeof(float);
    }
    const std::array<std::int64_t, 4> shape{1, 3, size, size};
    OwnedValue tensor;
    if (ort::OrtStatus* s = api().CreateTensorWithDataAsOrtValue(cpu_memory(), data, bytes, shape.data(),
                                                                 shape.size(), element, &tensor.object))
        return std::unexpected(DepthError::onnx_runtime("from_array_view", take_message(s)));

    ort::OrtSession* session = SessionAccess::session(estimator.session);
    const char* input_name = estimator.input_name.c_str();
    const char* output_name = estimator.output_name.c_str();
    const ort::OrtValue* inputs[] = {tensor.object};
    OwnedValue output;
    if (ort::OrtStatus* s = api().Run(session, nullptr, &input_name, inputs, 1, &output_name, 1, &output.object))
        return std::unexpected(DepthError::onnx_runtime("session.run", take_message(s)));
    const Clock::time_point ran = Clock::now();
    const double cpu_ran = thread_cpu_ms();
    if (!output.object) return std::unexpected(DepthError::no_output());

    const auto stored = checked_output(output.object, size, estimator.is_output_f16);
    if (!stored) return std::unexpected(stored.error());
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    std::span<const float> depth;
    if (estimator.is_output_f16) {
        const auto* halves = reinterpret_cast<const std::uint16_t*>(stored->data());
        for (std::size_t i = 0; i < plane; ++i) estimator.output[i] = half_to_float(halves[i]);
        depth = estimator.output;
    } else {
        depth = std::span(reinterpret_cast<const float*>(stored->data()), plane);
        if (raw) std::copy(depth.begin(), depth.end(), estimator.output.begin());
    }
    if (!raw)
        estimator.last_range = keep_and_normalize_depth(estimator.raw_copy ? &*estimator.raw_copy : nullptr,
                                                        estimator.range_state, depth, estimator.depth_bytes);
    const Clock::time_point stored_at = Clock::now();
    return RunTimings{.run_ms = ms_between(start, ran),
                      .cpu_ms = static_cast<float>(std::max(0.0, cpu_ran - cpu_start)),
                      .read_back_ms = ms_between(ran, stored_at)};
}

std::size_t choose_sam_mask(std::span<const float> masks, std::span<const float> iou, bool pick_only) {
    // Total order of floats: negative NaN lowest, positive NaN highest.
    const auto key = [](float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    };
    std::size_t best = 1;
    for (std::size_t index = 2; index <= 3; ++index)
        if (key(iou[index]) >= key(iou[best])) best = index;
    if (pick_only) return best;
    std::size_t high = 0, low = 0;
    for (std::size_t i = 0; i < 65536; ++i) {
        if (masks[i] > 0.05f) ++high;
        if (masks[i] > -0.05f) ++low;
    }
    if (low == 0 || static_cast<double>(high) / static_cast<double>(low) >= 0.98) return 0;
    return best;
}

}  // namespace nuvra::depth
