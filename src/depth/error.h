// DepthError: the one error of the depth runtime (model files, downloads, sessions, devices and
// memory), with fixed display texts that reach the log and the user. Callers branch on `kind`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace nuvra::depth {

enum class DepthErrorKind : std::uint8_t {
    NoConfigDir,
    NoInputs,
    NoOutputs,
    UnsupportedType,
    InputSize,
    NoOutput,
    InputLength,
    OutputMissing,
    OutputShape,
    OutputSize,
    NonContiguous,
    Io,
    ReadBody,
    Http,
    HttpStatus,
    IncompleteDownload,
    NotOnnx,
    ChecksumMismatch,
    OnnxRuntime,
    GpuUnavailable,
    RuntimeUnavailable,
    System,  // a platform call of the inference device failed: "<call>: <reason>"
    NullDevice,
    NoAdapter,
    OutOfVideoMemory,
    UnfinishedAttempt,
};

struct DepthError {
    DepthErrorKind kind = DepthErrorKind::Io;
    std::string text;   // the display text
    std::string cause;  // the inner error a variant was built around (shown or only kept)

    static DepthError no_config_dir();
    static DepthError no_inputs();
    static DepthError no_outputs();
    static DepthError unsupported_type(std::string_view side, std::string_view type);
    static DepthError input_size(std::size_t bytes, std::uint32_t width, std::uint32_t height, std::size_t needed);
    static DepthError no_output();
    static DepthError input_length(std::size_t values, std::size_t expected);
    static DepthError output_missing(std::string_view name);
    static DepthError output_shape(std::span<const std::int64_t> dims);
    static DepthError output_size(std::int64_t height, std::int64_t width, std::uint32_t size);
    static DepthError non_contiguous();
    // "<operation> <path>: <reason>", e.g. "write /models/x.part: No space left on device".
    static DepthError io(std::string_view operation, const std::filesystem::path& path, std::string_view reason);
    static DepthError read_body(std::string_view reason);
    static DepthError http(std::string_view url, std::string_view reason);
    static DepthError http_status(long status, std::string_view url);
    // A model whose catalogue row names no address: nothing can be fetched (kind Http).
    static DepthError no_location(std::string_view model);
    static DepthError incomplete(std::string_view url, std::uint64_t got, std::uint64_t expected);
    static DepthError not_onnx(std::string_view url);
    static DepthError checksum(std::string_view url);
    static DepthError onnx_runtime(std::string_view context, std::string_view runtime_error);
    static DepthError gpu_unavailable(std::string_view runtime_error);
    static DepthError runtime_unavailable();
    static DepthError system(std::string_view call, std::string_view reason);
    static DepthError null_device();
    static DepthError no_adapter();
    static DepthError out_of_video_memory(std::string_view model, std::uint32_t size, std::uint64_t needed_mib,
                                          std::uint64_t free_mib);
    static DepthError unfinished_attempt(std::string_view model, std::uint32_t size);

    // The same failure as a plain Error (for callers outside the depth runtime).
    Error to_error() const;
};

template <class T>
using DepthResult = std::expected<T, DepthError>;

}  // namespace nuvra::depth
