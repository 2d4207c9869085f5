// DICOM pixel data decoding: the image pixel attributes and every frame as 16-bit stored sample
// values (no rescale, window or colour conversion), and the mapping of those values to 16-bit
// RGB pictures for display. Pure functions; several threads may decode different files at once.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/dicom/file.h"

namespace nuvra::dicom {

enum class Photometric : std::uint8_t {
    Monochrome1 = 0,
    Monochrome2 = 1,
    PaletteColor = 2,
    Rgb = 3,
    YbrFull = 4,
    YbrFull422 = 5,
    YbrPartial420 = 6,
    YbrPartial422 = 7,
    YbrIct = 8,
    YbrRct = 9,
};

// "Monochrome2", "Rgb", ...: the names written into log lines.
std::string_view photometric_name(Photometric photometric);
Photometric photometric_of_text(std::string_view text);
bool is_colour(Photometric photometric);

inline constexpr std::uint64_t kMaxFrameSamples = 536870912;  // one frame's columns x rows x samples
inline constexpr std::uint64_t kMaxFrames = 4096;

// Frames are pixel-interleaved rows, top to bottom; values are stored bit patterns, not
// sign-extended and not masked to Bits Stored.
struct DicomPixels {
    std::vector<std::vector<std::uint16_t>> frames;
    std::uint64_t samples_per_pixel = 1;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint16_t bits_allocated = 16;
    Photometric photometric = Photometric::Monochrome2;
};

struct PixelDecodeError {
    enum class Kind : std::uint8_t {
        NoPixelData, NoUsableSize, ImageTooLarge, UnsupportedBitDepth, PixelDataShort, FrameSizeMismatch,
        ComponentMismatch, PrecisionMismatch, NoDecoder, LosslessJpeg, Rle, Ffmpeg, NoFrameProduced,
    };
    Kind kind;
    std::string message;
};

std::expected<DicomPixels, PixelDecodeError> decode_dicom_pixels(const DicomObject& object);

struct RleError {
    enum class Kind : std::uint8_t { FragmentTooShort, BadSegmentCount, SegmentPastEnd, SegmentCountMismatch, WrongLength };
    Kind kind;
    std::string message;
};

// One RLE Lossless frame into columns x rows x samples_per_pixel pixel-interleaved values.
std::expected<std::vector<std::uint16_t>, RleError> decode_rle_frame(std::span<const std::uint8_t> frame,
                                                                    std::uint64_t samples_per_pixel,
                                                                    std::uint16_t bits_allocated,
                                                                    std::uint64_t pixels);

// The frames of encapsulated pixel data: fragments grouped by the declared frame count and joined.
std::vector<std::vector<std::uint8_t>> frames_from_fragments(const Dataset& dataset,
                                                             const std::vector<ByteRange>& fragments,
                                                             std::uint64_t frame_count);

// --- display values ---

struct VoiTransform {
    enum class Kind : std::uint8_t { VoiLut, Window, Automatic };
    Kind kind = Kind::Automatic;
    std::vector<std::uint16_t> data;  // VoiLut
    std::uint16_t first_mapped = 0;   // VoiLut
    std::uint32_t bits = 16;          // VoiLut, 1..16
    double center = 0;                // Window
    double width = 0;                 // Window
};

struct DisplayParams {
    double rescale_slope = 1;
    double rescale_intercept = 0;
    VoiTransform voi;
    std::uint32_t bits_stored = 16;
    bool is_signed = false;
    bool inverted = false;

    // A stored value as the real value it stands for (masked, sign-extended, rescaled).
    double real_value(std::uint16_t stored) const;
};

DisplayParams read_display_params(const Dataset& dataset, Photometric photometric);
// Words of element (0028,element) taken two bytes at a time in the data set's byte order.
std::vector<std::uint16_t> read_us_words(const Dataset& dataset, std::uint16_t element);

// The normalised display value 0..1 of a real value under a window (center, width).
double window_level(double value, double center, double width);

// Every frame of one file as 16-bit RGB, three values a pixel.
struct DicomPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint16_t>> frames;
};

std::expected<DicomPicture, PixelDecodeError> decode_dicom_instance(const DicomObject& object);

}  // namespace nuvra::dicom
