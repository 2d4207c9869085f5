#include "depth/error.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace nuvra::depth {
namespace {

DepthError make(DepthErrorKind kind, std::string text, std::string cause = {}) {
    return DepthError{kind, std::move(text), std::move(cause)};
}

}  // namespace

DepthError DepthError::no_config_dir() { return make(DepthErrorKind::NoConfigDir, "no APPDATA / config dir found"); }
DepthError DepthError::no_inputs() { return make(DepthErrorKind::NoInputs, "ONNX model has no inputs"); }
DepthError DepthError::no_outputs() { return make(DepthErrorKind::NoOutputs, "ONNX model has no outputs"); }
DepthError DepthError::unsupported_type(std::string_view side, std::string_view type) {
    return make(DepthErrorKind::UnsupportedType, fmt::format("model {} type {} is not supported", side, type));
}
DepthError DepthError::input_size(std::size_t bytes, std::uint32_t width, std::uint32_t height, std::size_t needed) {
    return make(DepthErrorKind::InputSize,
                fmt::format("infer_preprocessed: {} bytes for {}x{} (need {})", bytes, width, height, needed));
}
DepthError DepthError::no_output() { return make(DepthErrorKind::NoOutput, "no model output"); }
DepthError DepthError::input_length(std::size_t values, std::size_t expected) {
    return make(DepthErrorKind::InputLength,
                fmt::format("model input holds {} values, the graph takes {}", values, expected));
}
DepthError DepthError::output_missing(std::string_view name) {
    return make(DepthErrorKind::OutputMissing, fmt::format("model output {} missing", name));
}
DepthError DepthError::output_shape(std::span<const std::int64_t> dims) {
    return make(DepthErrorKind::OutputShape, fmt::format("unexpected output shape: [{}]", fmt::join(dims, ", ")));
}
DepthError DepthError::output_size(std::int64_t height, std::int64_t width, std::uint32_t size) {
    return make(DepthErrorKind::OutputSize, fmt::format("output {}x{} != model input {}x{}", height, width, size, size));
}
DepthError DepthError::non_contiguous() { return make(DepthErrorKind::NonContiguous, "non-contiguous output"); }
DepthError DepthError::io(std::string_view operation, const std::filesystem::path& path, std::string_view reason) {
    return make(DepthErrorKind::Io, fmt::format("{} {}: {}", operation, path.string(), reason), std::string(reason));
}
DepthError DepthError::read_body(std::string_view reason) {
    return make(DepthErrorKind::ReadBody, fmt::format("read body: {}", reason), std::string(reason));
}
DepthError DepthError::http(std::string_view url, std::string_view reason) {
    return make(DepthErrorKind::Http, fmt::format("HTTP GET {}: {}", url, reason), std::string(reason));
}
DepthError DepthError::no_location(std::string_view model) {
    return make(DepthErrorKind::Http, fmt::format("no download address is known for {}", model));
}
DepthError DepthError::http_status(long status, std::string_view url) {
    return make(DepthErrorKind::HttpStatus, fmt::format("HTTP {} from {}", status, url));
}
DepthError DepthError::incomplete(std::string_view url, std::uint64_t got, std::uint64_t expected) {
    return make(DepthErrorKind::IncompleteDownload,
                fmt::format("incomplete download from {}: got {}/{} bytes", url, got, expected));
}
DepthError DepthError::not_onnx(std::string_view url) {
    return make(DepthErrorKind::NotOnnx, fmt::format("downloaded file from {} is not an ONNX model", url));
}
DepthError DepthError::checksum(std::string_view url) {
    return make(DepthErrorKind::ChecksumMismatch,
                fmt::format("downloaded model from {} failed checksum verification", url));
}
DepthError DepthError::onnx_runtime(std::string_view context, std::string_view runtime_error) {
    return make(DepthErrorKind::OnnxRuntime, fmt::format("{}: {}", context, runtime_error), std::string(runtime_error));
}
DepthError DepthError::gpu_unavailable(std::string_view runtime_error) {
    return make(DepthErrorKind::GpuUnavailable, "GPU acceleration not available", std::string(runtime_error));
}
DepthError DepthError::runtime_unavailable() {
    return make(DepthErrorKind::RuntimeUnavailable, "AI depth runtime unavailable");
}
DepthError DepthError::system(std::string_view call, std::string_view reason) {
    return make(DepthErrorKind::System, fmt::format("{}: {}", call, reason), std::string(reason));
}
DepthError DepthError::null_device() {
    return make(DepthErrorKind::NullDevice, "device creation succeeded but returned null");
}
DepthError DepthError::no_adapter() {
    return make(DepthErrorKind::NoAdapter, "no DirectML-capable GPU adapter found");
}
DepthError DepthError::out_of_video_memory(std::string_view model, std::uint32_t size, std::uint64_t needed_mib,
                                           std::uint64_t free_mib) {
    return make(DepthErrorKind::OutOfVideoMemory,
                fmt::format("not enough video memory for {} at {}x{} ({} MiB needed, {} MiB free)", model, size, size,
                            needed_mib, free_mib));
}
DepthError DepthError::unfinished_attempt(std::string_view model, std::uint32_t size) {
    return make(DepthErrorKind::UnfinishedAttempt,
                fmt::format("{} at {}x{} did not finish its last attempt on this GPU", model, size, size));
}

Error DepthError::to_error() const {
    const ErrorKind error_kind = kind == DepthErrorKind::Io ? ErrorKind::Io
                                 : kind == DepthErrorKind::NoConfigDir ? ErrorKind::NotFound
                                 : kind == DepthErrorKind::NotOnnx || kind == DepthErrorKind::ChecksumMismatch
                                     ? ErrorKind::InvalidData
                                     : ErrorKind::Other;
    return Error(error_kind, text);
}

}  // namespace nuvra::depth
