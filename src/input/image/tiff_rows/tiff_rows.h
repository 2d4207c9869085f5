// TIFF pictures read chunk row by chunk row with libtiff: the strips, or the tiles of one tile
// row placed side by side, make one band of whole picture rows (8-bit or 16-bit samples in the
// machine's order). Only grey, RGB and RGBA pictures of 8 or 16 unsigned bits a sample with
// interleaved samples take this road; everything else is decoded whole through libtiff's RGBA
// interface. A source belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/image/internal/byte_source.h"
#include "input/image/rows/row_source.h"

namespace nuvra::input::image {

// The largest decoded strip or tile libtiff is asked for (the decoder's decoding-buffer limit).
inline constexpr std::uint64_t kTiffChunkLimit = 256u << 20;

// What a TIFF file's first directory says beside its pixels.
struct TiffFacts {
    std::uint32_t width = 0, height = 0;
    PictureOrientation orientation = 0;  // from the Orientation tag
    std::vector<std::uint8_t> icc_profile;
    std::uint16_t bits_per_sample = 0, samples_per_pixel = 0, photometric = 0;
    bool is_float = false;  // SampleFormat 3
};

class TiffRowSource final : public RowSource {
public:
    ~TiffRowSource() override;
    std::uint32_t width() const override { return facts_.width; }
    std::uint32_t height() const override { return facts_.height; }
    SourceLayout layout() const override { return layout_; }
    // One chunk row a message. Errors: "TIFF decode in rows failed: {}" with libtiff's text.
    RowResult<std::optional<RowMessage>> next_band() override;
    const TiffFacts& facts() const { return facts_; }

    // libtiff's handle, its message and the byte source; defined in tiff_rows.cpp.
    struct Handle;
    TiffRowSource(std::unique_ptr<Handle> handle, TiffFacts facts, SourceLayout layout);

private:
    std::unique_ptr<Handle> handle_;
    TiffFacts facts_;
    SourceLayout layout_;
    bool is_tiled_ = false;
    std::uint32_t chunk_width_ = 0, chunk_height_ = 0;
    std::uint32_t chunk_rows_ = 0, chunks_across_ = 0;
    std::uint32_t next_chunk_row_ = 0;
};

// Opens the first directory through `source`. Null (declined) for pictures this road does not
// take. Error: "TIFF decode in rows failed: {}".
RowResult<std::unique_ptr<TiffRowSource>> open_tiff_rows(std::unique_ptr<ByteSource> source);

// The facts of the first directory, reading nothing else.
RowResult<TiffFacts> read_tiff_facts(std::unique_ptr<ByteSource> source);

// The whole first picture as Rgba8 through libtiff's RGBA interface (any photometric
// interpretation libtiff knows), in stored order. Error: "TIFF decode in rows failed: {}".
RowResult<Picture> decode_tiff_rgba(std::unique_ptr<ByteSource> source);

// "II" 2A 00 / "II" 2B 00 (BigTIFF) or "MM" 00 2A / "MM" 00 2B.
bool is_tiff_signature(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::image
