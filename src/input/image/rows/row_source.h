// Streamed row decoding: a picture far larger than the GPU's texture limit is read band by band
// and never held whole. The calling thread pulls bands out of a format's row source; the
// "image rows" thread takes them through a channel of 4 bands and writes them into the originals
// store and into the fitted copy. Memory stays near the fitted copy plus a handful of bands; the
// full-resolution picture lives only in the store's mapped file. Any failure is a RowReadError,
// which the caller logs before it decodes the picture whole another way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "input/image/picture/errors.h"
#include "input/image/picture/picture.h"
#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// One hand-over from the decoding thread to the rows thread: one or more whole rows of the
// source's layout, left to right, top to bottom. The variant index is the sample kind.
struct RowMessage {
    SampleBuffer samples;
};

// A decoder positioned before the first row. Implemented per format; used by one thread.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::uint32_t width() const = 0;   // as stored, before turning upright
    virtual std::uint32_t height() const = 0;
    virtual SourceLayout layout() const = 0;
    // The layout name the log line prints; the layout's own name unless the format says else.
    virtual std::string log_layout_name() const { return std::string(layout_name(layout())); }
    // The next band; nothing once the picture is complete.
    virtual RowResult<std::optional<RowMessage>> next_band() = 0;
    // Runs after the decoding and the rows thread both ended well (the JPEG source logs the
    // first warning libjpeg gave).
    virtual void on_success() {}

    // Takes back a band's buffer once the rows thread is done with it, so that a later band can
    // reuse its memory instead of asking the system for fresh pages. Any thread.
    void recycle(SampleBuffer samples);

protected:
    // A buffer of `count` 8-bit samples for the next band: a recycled one when there is one
    // (its old contents left in place, to be overwritten), else a new one.
    std::vector<std::uint8_t> take_bytes(std::size_t count);

private:
    static constexpr std::size_t kSpareBuffers = 6;  // the bands that can be in flight at once
    std::mutex spare_lock_;                          // leaf lock, guards spare_
    std::vector<std::vector<std::uint8_t>> spare_;
};

// Streams every band of `source` into a sink for the source's layout and returns the fitted copy
// (fitted_width x fitted_height, given upright) turned upright. With `store` (not null) the
// rows also go into it at `store_column`, turned upright. Errors, in this order of precedence: a
// fault inside the rows thread is raised again here; a fitted-copy error; the source's error;
// "starting the thread that takes the picture's rows failed: {}".
RowResult<Picture> stream_rows(RowSource& source, PictureOrientation orientation, original_store::OriginalStore* store,
                               std::uint32_t store_column, std::uint32_t fitted_width, std::uint32_t fitted_height);

// The whole route for one picture: creates the originals store for the upright size (a store
// that cannot be made is warned about and skipped), fits within fit_limit x fit_limit, streams,
// logs "image decode (rows): {}x{} {} in {}ms, fitted to {}x{} on the way" and builds the
// decoded still. The source is released before the call returns; on failure so is the store.
RowResult<DecodedStill> decode_rows_fitted(std::unique_ptr<RowSource> source, PictureOrientation orientation,
                                           std::uint32_t fit_limit, const ColourDescription& colour,
                                           std::chrono::steady_clock::time_point start);

}  // namespace nuvra::input::image
