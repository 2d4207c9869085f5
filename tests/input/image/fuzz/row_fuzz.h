// The shared body of the row-reader fuzz targets: the bytes' header is read under the still
// limits, pictures above a few megapixels are skipped (a damaged stream may legitimately decode
// to grey for every row it claims, which only costs time), and every band the source gives is
// fed into a row sink fitting to at most 64 x 64.
#pragma once

#include <cstdint>
#include <span>

#include "input/image/decoder/decoder.h"
#include "input/image/rows/row_sink.h"
#include "input/image/still/decoded_still.h"

namespace nuvra::input::image::fuzz {

inline constexpr std::uint64_t kMaxFuzzPixels = 4u << 20;

inline bool worth_decoding(std::span<const std::uint8_t> bytes) {
    const auto header = read_picture_header(bytes, "fuzz");
    return header && std::uint64_t{header->width} * header->height <= kMaxFuzzPixels;
}

inline void drain(RowSource& source) {
    const FittedSize fitted = fit_size(source.width(), source.height(), 64, 64);
    RowSink sink(source.layout(), source.width(), source.height(), 0, nullptr, 0, fitted.width, fitted.height);
    while (true) {
        auto band = source.next_band();
        if (!band || !*band) break;
        if (!sink.fit_rows((*band)->samples)) return;
    }
    if (sink.rows_received() == source.height()) (void)sink.finish();
}

}  // namespace nuvra::input::image::fuzz
