// PNG pictures read one row at a time with libpng's expand transformation only: palettes become
// RGB (RGBA with a transparency chunk), 1-, 2- and 4-bit samples 8-bit, a transparency chunk an
// alpha channel; 16-bit samples are kept (turned to the machine's order); no gamma or profile is
// applied. A source belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/image/internal/byte_source.h"
#include "input/image/rows/row_source.h"

namespace nuvra::input::image {

class PngRowSource final : public RowSource {
public:
    // Reads the header through `source`; a picture with a side above `max_side` is refused
    // before any row buffer exists. Error: "PNG decode in rows failed: {}" with libpng's text, or
    // "the picture's size WxH is beyond the limit of N pixels a side".
    static RowResult<std::unique_ptr<PngRowSource>> open(std::unique_ptr<ByteSource> source, std::uint32_t max_side);
    ~PngRowSource() override;
    PngRowSource(const PngRowSource&) = delete;
    PngRowSource& operator=(const PngRowSource&) = delete;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    // L8, La8, Rgb8, Rgba8 or their 16-bit forms, after expansion.
    SourceLayout layout() const override { return layout_; }
    // One row a message; "PNG decode in rows failed: {}" on damaged or truncated data. Only for
    // pictures that are not interlaced.
    RowResult<std::optional<RowMessage>> next_band() override;

    bool is_interlaced() const { return is_interlaced_; }
    bool is_palette() const { return is_palette_; }
    // Bits per sample as stored (1, 2, 4, 8 or 16).
    std::uint8_t stored_bit_depth() const { return stored_bit_depth_; }
    std::vector<std::uint8_t> icc_profile() const { return icc_profile_; }

    // The whole picture (interlaced or not). Error: "PNG decode in rows failed: {}".
    RowResult<Picture> read_whole();

    // libpng's state, its message and the row buffer; defined in png_rows.cpp.
    struct Reader;

private:
    explicit PngRowSource(std::unique_ptr<Reader> reader);

    std::unique_ptr<Reader> reader_;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t rows_read_ = 0;
    SourceLayout layout_ = SourceLayout::Rgb8;
    bool is_interlaced_ = false, is_palette_ = false;
    std::uint8_t stored_bit_depth_ = 8;
    std::vector<std::uint8_t> icc_profile_;
};

}  // namespace nuvra::input::image
