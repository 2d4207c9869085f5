// JPEG pictures read row by row with libjpeg-turbo at full size (no DCT scaling; all scaling
// happens in the row sink), as 8-bit RGB bands of 64 rows. CMYK and YCCK files are read as CMYK
// and multiplied out to RGB. A source belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/image/rows/row_source.h"

struct JpegShim;

namespace nuvra::input::image {

class JpegRowSource final : public RowSource {
public:
    // Takes the reader over (freed when the source ends).
    JpegRowSource(JpegShim* shim, std::uint32_t width, std::uint32_t height, bool is_cmyk);
    ~JpegRowSource() override;
    JpegRowSource(const JpegRowSource&) = delete;
    JpegRowSource& operator=(const JpegRowSource&) = delete;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    SourceLayout layout() const override { return SourceLayout::Rgb8; }
    // Up to 64 rows; "libjpeg row read failed: {}" when libjpeg fails (the source stays failed),
    // "libjpeg ended the picture after {} of its {} rows" when it hands back fewer rows.
    RowResult<std::optional<RowMessage>> next_band() override;
    // Logs libjpeg's first warning, if any, as "image decode (rows): {}".
    void on_success() override;

    // The ICC profile saved with the header; empty when there is none.
    std::vector<std::uint8_t> icc_profile();
    std::string warning_message() const;

private:
    JpegShim* shim_;
    std::uint32_t width_, height_;
    std::uint32_t rows_delivered_ = 0;
    bool has_failed_ = false;
    bool is_cmyk_;
    std::vector<std::uint8_t> cmyk_scratch_;
};

// Reads the header of a JPEG file, or of bytes in memory (which must outlive the source), and
// starts decompression. Null when the colour space is neither grey, RGB, YCbCr, CMYK nor YCCK
// (declined: the picture is decoded another way). Errors: "libjpeg could not allocate a decoder",
// "libjpeg header read failed: {}", "libjpeg decode start failed: {}".
RowResult<std::unique_ptr<JpegRowSource>> open_jpeg_rows_file(const std::filesystem::path& path);
RowResult<std::unique_ptr<JpegRowSource>> open_jpeg_rows_memory(std::span<const std::uint8_t> bytes);

// One pixel of libjpeg's CMYK output (inverted, as Adobe writes it) as RGB: c x k / 255 rounded,
// per colour; exposed for tests.
void cmyk_to_rgb(std::span<const std::uint8_t> cmyk, std::span<std::uint8_t> rgb);

}  // namespace nuvra::input::image
