// OpenEXR pictures read block by block through the OpenEXR core library: the blocks of the
// full-resolution level, in file order, are decompressed one at a time, their R, G, B (and A)
// lines turned into 32-bit floats and assembled into bands of whole rows of the display window.
// Pixels of the data window inside the display window are copied; the rest of the display
// window is zero. A source belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "input/image/internal/byte_source.h"
#include "input/image/rows/row_source.h"

namespace nuvra::input::image {

// One output channel: its index in the header's channel list and its sample type
// (0 unsigned 32-bit integer, 1 half, 2 float).
struct ExrChannelPick {
    std::uint64_t channel_index = 0;
    std::uint8_t sample_type = 1;
};

class ExrRowSource final : public RowSource {
public:
    ~ExrRowSource() override;
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    SourceLayout layout() const override { return picks_.size() == 4 ? SourceLayout::Rgba32F : SourceLayout::Rgb32F; }
    // Errors: "OpenEXR decode in rows failed: {}" (the library's text) and "the OpenEXR file's
    // blocks do not cover its rows top to bottom".
    RowResult<std::optional<RowMessage>> next_band() override;
    std::span<const ExrChannelPick> picks() const { return picks_; }

    // The library's context and block list; defined in exr_rows.cpp.
    struct State;
    explicit ExrRowSource(std::unique_ptr<State> state);

private:
    friend RowResult<std::unique_ptr<ExrRowSource>> open_exr_rows(std::unique_ptr<ByteSource> source);

    struct Band {
        std::vector<float> samples;  // rows x width x picks, zero-initialised
        std::uint64_t first_block_y = 0, rows = 0, filled = 0;
    };
    // A decompressed block: position relative to the data window, size in pixels.
    struct Block {
        std::uint64_t x = 0, y = 0, width = 0, height = 0;
    };
    // Up to 64 rows of zeros, ending at most at row `limit`.
    RowMessage zero_rows(std::uint32_t limit);
    RowResult<Block> decode_block(std::size_t chunk);
    void place_block(const Block& block);

    std::unique_ptr<State> state_;
    std::vector<ExrChannelPick> picks_;
    std::optional<Band> band_;
    std::uint32_t width_ = 0, height_ = 0;
    std::int64_t x_offset_ = 0, y_offset_ = 0;
    std::uint64_t data_width_ = 0;
    std::int64_t next_block_y_ = INT64_MIN;
    std::uint32_t next_row_ = 0;
    std::size_t next_chunk_ = 0;
};

// Reads the meta data and the block table through `source`. Null (declined) unless the file has
// one part, not deep, with increasing-Y line order, channels named exactly "R", "G", "B" (and
// optionally "A") sampled at every pixel, and a display window whose sides fit 32 bits. Error:
// "OpenEXR decode in rows failed: {}".
RowResult<std::unique_ptr<ExrRowSource>> open_exr_rows(std::unique_ptr<ByteSource> source);

// The whole first part's display window as Rgba32F through the OpenEXR library's RGBA
// interface (luminance-chroma and other layouts included). Error: "OpenEXR decode in rows failed: {}".
RowResult<Picture> decode_exr_rgba(std::unique_ptr<ByteSource> source);

// The half float at `position` of `bytes` (little-endian), exactly as a float; none when the two
// bytes are not both inside.
std::optional<float> read_half_le(std::span<const std::uint8_t> bytes, std::size_t position);

// 76 2F 31 01.
bool is_exr_signature(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::image
