// The row sink: where a row decoder's bands go. Each band is written at full resolution into the
// originals store (when one is kept), converted to the store's layout and turned upright, and
// fed to the streaming fitter that makes the copy fitted to the GPU. Finishing turns the fitted
// copy upright. A sink belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "input/image/picture/errors.h"
#include "input/image/picture/picture.h"
#include "input/image/row_fit/row_fitter.h"
#include "input/original_store/tile_row_writer.h"

namespace nuvra::input::image {

class RowSink {
public:
    // A sink for source_width x source_height pixels of `layout` (stored, not upright) that
    // writes `store` (when not null; it must outlive the sink) with the turned picture's left
    // edge at `store_column`, and fits to fitted_width x fitted_height given upright (exchanged
    // here for orientations that exchange sides).
    RowSink(SourceLayout layout, std::uint32_t source_width, std::uint32_t source_height, PictureOrientation orientation,
            original_store::OriginalStore* store, std::uint32_t store_column, std::uint32_t fitted_width,
            std::uint32_t fitted_height);

    // Takes the next whole rows. A sample kind other than the layout's is the caller's fault
    // (std::logic_error); a partial row or rows past the height give the "buffers" case of
    // the fitted-copy error, memory exhaustion the "resampling" case.
    RowResult<void> fit_rows(const SampleBuffer& band);

    std::uint32_t rows_received() const { return fitter_.rows_received(); }
    SourceLayout layout() const { return layout_; }

    // The fitted copy, upright; 8-bit layouts come out as Rgba8, the others in their own layout.
    // Requires every row (std::logic_error "the copy's bands").
    // Errors: the original's last row of tiles could not be written.
    RowResult<Picture> finish();

private:
    Result<void> write_original(const SampleBuffer& band, std::uint32_t first_row);

    SourceLayout layout_;
    std::uint32_t source_width_, source_height_;
    PictureOrientation orientation_;
    original_store::OriginalStore* store_;
    std::uint32_t store_column_;
    bool is_resized_;
    RowFitter fitter_;
    std::optional<original_store::TileRowWriter> tile_rows_;  // when the store can be written by rows of tiles
    std::vector<std::uint8_t> original_bytes_;  // scratch: a band in the store's layout
    std::vector<float> original_floats_;        // scratch: 16-bit and float bands on the way to halves
};

}  // namespace nuvra::input::image
