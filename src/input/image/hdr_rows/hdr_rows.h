// Radiance HDR (RGBE) pictures read scan line by scan line: the header reader takes the
// "#?RADIANCE" signature, the header lines and a "-Y {height} +X {width}" resolution line (so
// scan lines arrive top to bottom); each scan line's run-length coding (adaptive or old-style)
// is undone and its pixels turned into three floats, r x 2^(e - 136) and so on, with no header
// value applied. A source belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "input/image/internal/byte_source.h"
#include "input/image/rows/row_source.h"

namespace nuvra::input::image {

class HdrRowSource final : public RowSource {
public:
    HdrRowSource(std::unique_ptr<ByteSource> source, std::uint32_t width, std::uint32_t height);
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    SourceLayout layout() const override { return SourceLayout::Rgb32F; }
    // One scan line a message. Errors: "reading a Radiance HDR scan line failed: {}" (data that
    // end early: "failed to fill whole buffer"), "a Radiance HDR scan line runs to {} pixels in a
    // picture {} wide", "a Radiance HDR scan line starts with a run".
    RowResult<std::optional<RowMessage>> next_band() override;

private:
    RowResult<void> read_adaptive_line();
    RowResult<void> read_flat_line(std::span<const std::uint8_t, 4> first);

    std::unique_ptr<ByteSource> source_;
    std::uint32_t width_, height_;
    std::uint32_t next_row_ = 0;
    std::vector<std::uint8_t> line_;  // width RGBE pixels: red, green, blue mantissas, exponent
};

// Reads the header through `source` and leaves it positioned just after the resolution line.
// Error: "reading the Radiance HDR header failed: {}".
RowResult<std::unique_ptr<HdrRowSource>> open_hdr_rows(std::unique_ptr<ByteSource> source);

// "#?RADIANCE".
bool is_hdr_signature(std::span<const std::uint8_t> head);

// One RGBE pixel as three floats (exposed for tests).
void rgbe_to_floats(std::span<const std::uint8_t, 4> rgbe, std::span<float, 3> out);

}  // namespace nuvra::input::image
