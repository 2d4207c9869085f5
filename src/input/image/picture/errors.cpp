#include "input/image/picture/errors.h"

#include <fmt/format.h>

namespace nuvra::input::image {
namespace {

RowReadError row_error(RowReadError::Kind kind, std::string message) {
    return {.kind = kind, .message = std::move(message)};
}

ImageDecodeError picture_error(ImageDecodeError::Kind kind, std::string message) {
    return {.kind = kind, .message = std::move(message)};
}

}  // namespace

Error ImageDecodeError::to_error() const {
    switch (kind) {
        case Kind::Io: return Error(ErrorKind::Io, message);
        case Kind::Codec:
            return Error(codec == CodecFailure::Unsupported ? ErrorKind::Unsupported
                         : codec == CodecFailure::Io        ? ErrorKind::Io
                                                            : ErrorKind::InvalidData,
                         message);
        case Kind::TooLarge: return Error(ErrorKind::Unsupported, message);
        default: return Error(ErrorKind::InvalidData, message);
    }
}

ImageDecodeError ImageDecodeError::zero_dimensions(std::uint32_t width, std::uint32_t height) {
    return picture_error(Kind::ZeroDimensions, fmt::format("image has zero dimensions: {}x{}", width, height));
}

ImageDecodeError ImageDecodeError::zero_eye_size(std::uint32_t main_width, std::uint32_t main_height,
                                                 std::uint32_t second_width, std::uint32_t second_height) {
    return picture_error(Kind::ZeroEyeSize,
                         fmt::format("stereo pair has zero per-eye size: main={}x{} second={}x{}", main_width,
                                     main_height, second_width, second_height));
}

ImageDecodeError ImageDecodeError::eye_size_mismatch(std::uint32_t main_width, std::uint32_t main_height,
                                                     std::uint32_t second_width, std::uint32_t second_height) {
    return picture_error(Kind::EyeSizeMismatch,
                         fmt::format("stereo views differ in size: main={}x{} second={}x{}", main_width,
                                     main_height, second_width, second_height));
}

ImageDecodeError ImageDecodeError::io(const Error& error) {
    return picture_error(Kind::Io, "image I/O: " + error.text());
}

ImageDecodeError ImageDecodeError::codec_error(std::string_view context, CodecFailure failure,
                                               std::string_view detail) {
    ImageDecodeError error = picture_error(Kind::Codec, fmt::format("{}: {}", context, detail));
    error.codec = failure;
    error.may_retry = true;
    return error;
}

ImageDecodeError ImageDecodeError::buffer_mismatch(std::uint64_t received, std::uint32_t width,
                                                   std::uint32_t height, std::uint64_t expected) {
    return picture_error(Kind::BufferMismatch,
                         fmt::format("decoded RGBA buffer mismatch: {} bytes for {}x{} (expected {})", received,
                                     width, height, expected));
}

ImageDecodeError ImageDecodeError::too_large(std::string_view context, std::uint32_t width, std::uint32_t height,
                                             std::uint64_t bytes) {
    return picture_error(Kind::TooLarge,
                         fmt::format("{}: decoded image too large ({}x{}, {} bytes)", context, width, height, bytes));
}

Error RowReadError::to_error() const {
    if (picture) return picture->to_error();
    return Error(kind == Kind::FileRead || kind == Kind::RowThread ? ErrorKind::Io : ErrorKind::InvalidData, message);
}

RowReadError RowReadError::file_read(const Error& error) {
    return row_error(Kind::FileRead, "reading the picture's file failed: " + error.text());
}
RowReadError RowReadError::row_thread(const Error& error) {
    return row_error(Kind::RowThread, "starting the thread that takes the picture's rows failed: " + error.text());
}
RowReadError RowReadError::jpeg_no_decoder() {
    return row_error(Kind::Jpeg, "libjpeg could not allocate a decoder");
}
RowReadError RowReadError::jpeg_step(std::string_view step, std::string_view library_message) {
    return row_error(Kind::Jpeg, fmt::format("libjpeg {} failed: {}", step, library_message));
}
RowReadError RowReadError::jpeg_short(std::uint32_t rows_read, std::uint32_t height) {
    return row_error(Kind::Jpeg, fmt::format("libjpeg ended the picture after {} of its {} rows", rows_read, height));
}
RowReadError RowReadError::png(std::string_view decoder_message) {
    return row_error(Kind::PngRows, fmt::format("PNG decode in rows failed: {}", decoder_message));
}
RowReadError RowReadError::tiff(std::string_view decoder_message) {
    return row_error(Kind::TiffRows, fmt::format("TIFF decode in rows failed: {}", decoder_message));
}
RowReadError RowReadError::tiff_sample_type() {
    return row_error(Kind::TiffSampleType, "a TIFF strip or tile held samples of another type than its header");
}
RowReadError RowReadError::exr(std::string_view decoder_message) {
    return row_error(Kind::ExrRows, fmt::format("OpenEXR decode in rows failed: {}", decoder_message));
}
RowReadError RowReadError::exr_coverage() {
    return row_error(Kind::ExrCoverage, "the OpenEXR file's blocks do not cover its rows top to bottom");
}
RowReadError RowReadError::hdr_header(std::string_view reader_message) {
    return row_error(Kind::Hdr, fmt::format("reading the Radiance HDR header failed: {}", reader_message));
}
RowReadError RowReadError::hdr_line_read(std::string_view io_message) {
    return row_error(Kind::Hdr, fmt::format("reading a Radiance HDR scan line failed: {}", io_message));
}
RowReadError RowReadError::hdr_run_too_long(std::uint64_t reached, std::uint32_t width) {
    return row_error(Kind::Hdr,
                     fmt::format("a Radiance HDR scan line runs to {} pixels in a picture {} wide", reached, width));
}
RowReadError RowReadError::hdr_leading_run() {
    return row_error(Kind::Hdr, "a Radiance HDR scan line starts with a run");
}
RowReadError RowReadError::fitted_resample(std::string_view resizer_message) {
    return row_error(Kind::FittedCopy, fmt::format("resampling the fitted copy failed: {}", resizer_message));
}
RowReadError RowReadError::fitted_buffers(std::string_view buffer_message) {
    return row_error(Kind::FittedCopy, fmt::format("the fitted copy's buffers do not hold its rows: {}", buffer_message));
}
RowReadError RowReadError::wrap(ImageDecodeError error) {
    RowReadError wrapped = row_error(Kind::Picture, error.text());
    wrapped.picture = std::move(error);
    return wrapped;
}

std::optional<std::string> image_retry_reason(const ImageDecodeError& error) {
    if (error.kind != ImageDecodeError::Kind::Codec || !error.may_retry) return std::nullopt;
    switch (error.codec) {
        case CodecFailure::Format: return fmt::format("payload rejected as malformed ({})", error.message);
        case CodecFailure::Unsupported: return fmt::format("format not decodable here ({})", error.message);
        case CodecFailure::Io: return fmt::format("payload rejected as malformed ({})", error.message);
        case CodecFailure::Limits: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace nuvra::input::image
