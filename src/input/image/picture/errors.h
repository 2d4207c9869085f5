// The two error types of still-picture decoding, plain values with their display texts.
// ImageDecodeError is what a still decode returns to its caller; RowReadError is the failure of
// reading a large picture row by row into its fitted copy, which the caller logs before it reads
// the picture whole instead. A RowReadError can wrap an ImageDecodeError unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace nuvra::input::image {

// What kind of failure a picture codec reported; the opening flow looks at it when it decides
// whether another decoder may succeed where ours failed.
enum class CodecFailure : std::uint8_t {
    Unsupported,  // no decoder for this format or variant
    Format,       // the data is not a valid picture of its format (damaged, truncated)
    Limits,       // the picture is beyond a decoder limit
    Io,           // reading the data failed
};

struct ImageDecodeError {
    enum class Kind : std::uint8_t { ZeroDimensions, ZeroEyeSize, EyeSizeMismatch, Io, Codec, BufferMismatch, TooLarge };

    Kind kind = Kind::Codec;
    std::string message;                          // the display text
    CodecFailure codec = CodecFailure::Format;    // Codec only
    bool may_retry = false;                       // Codec only: still decoders always set it

    const std::string& text() const { return message; }
    Error to_error() const;

    // "image has zero dimensions: {}x{}"
    static ImageDecodeError zero_dimensions(std::uint32_t width, std::uint32_t height);
    // "stereo pair has zero per-eye size: main={}x{} second={}x{}"
    static ImageDecodeError zero_eye_size(std::uint32_t main_width, std::uint32_t main_height,
                                          std::uint32_t second_width, std::uint32_t second_height);
    // "stereo views differ in size: main={}x{} second={}x{}"
    static ImageDecodeError eye_size_mismatch(std::uint32_t main_width, std::uint32_t main_height,
                                              std::uint32_t second_width, std::uint32_t second_height);
    // "image I/O: {}"
    static ImageDecodeError io(const Error& error);
    // "{context}: {detail}", retry flag set
    static ImageDecodeError codec_error(std::string_view context, CodecFailure failure, std::string_view detail);
    // "decoded RGBA buffer mismatch: {} bytes for {}x{} (expected {})"
    static ImageDecodeError buffer_mismatch(std::uint64_t received, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t expected);
    // "{context}: decoded image too large ({}x{}, {} bytes)"
    static ImageDecodeError too_large(std::string_view context, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t bytes);
};

template <class T>
using ImageResult = std::expected<T, ImageDecodeError>;

// Why a picture our decoders failed on may still open through FFmpeg's picture decoders:
// "payload rejected as malformed ({})" for damaged data, "format not decodable here ({})" for an
// unknown format; nothing for limits and for every error of the program's own kinds.
std::optional<std::string> image_retry_reason(const ImageDecodeError& error);

struct RowReadError {
    enum class Kind : std::uint8_t {
        FileRead,        // "reading the picture's file failed: {}"
        RowThread,       // "starting the thread that takes the picture's rows failed: {}"
        Jpeg,            // "libjpeg could not allocate a decoder", "libjpeg {step} failed: {}",
                         // "libjpeg ended the picture after {} of its {} rows"
        PngRows,         // "PNG decode in rows failed: {}"
        TiffRows,        // "TIFF decode in rows failed: {}"
        TiffSampleType,  // "a TIFF strip or tile held samples of another type than its header"
        ExrRows,         // "OpenEXR decode in rows failed: {}"
        ExrCoverage,     // "the OpenEXR file's blocks do not cover its rows top to bottom"
        Hdr,             // "reading the Radiance HDR header failed: {}", "reading a Radiance HDR
                         // scan line failed: {}", "a Radiance HDR scan line runs to {} pixels in
                         // a picture {} wide", "a Radiance HDR scan line starts with a run"
        FittedCopy,      // "resampling the fitted copy failed: {}", "the fitted copy's buffers
                         // do not hold its rows: {}"
        Picture,         // a wrapped ImageDecodeError, shown with its own text
    };

    Kind kind = Kind::Picture;
    std::string message;  // the display text
    std::optional<ImageDecodeError> picture;

    const std::string& text() const { return message; }
    Error to_error() const;

    static RowReadError file_read(const Error& error);
    static RowReadError row_thread(const Error& error);
    static RowReadError jpeg_no_decoder();
    static RowReadError jpeg_step(std::string_view step, std::string_view library_message);
    static RowReadError jpeg_short(std::uint32_t rows_read, std::uint32_t height);
    static RowReadError png(std::string_view decoder_message);
    static RowReadError tiff(std::string_view decoder_message);
    static RowReadError tiff_sample_type();
    static RowReadError exr(std::string_view decoder_message);
    static RowReadError exr_coverage();
    static RowReadError hdr_header(std::string_view reader_message);
    static RowReadError hdr_line_read(std::string_view io_message);
    static RowReadError hdr_run_too_long(std::uint64_t reached, std::uint32_t width);
    static RowReadError hdr_leading_run();
    static RowReadError fitted_resample(std::string_view resizer_message);
    static RowReadError fitted_buffers(std::string_view buffer_message);
    static RowReadError wrap(ImageDecodeError error);
};

template <class T>
using RowResult = std::expected<T, RowReadError>;

}  // namespace nuvra::input::image
