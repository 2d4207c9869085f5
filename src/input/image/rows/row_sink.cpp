#include "input/image/rows/row_sink.h"

#include <new>

#include <fmt/format.h>

#include "core/assert.h"

namespace nuvra::input::image {
namespace {

template <class T>
constexpr float full_scale() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return 65535.0f;
    else return 1.0f;
}

// 16-bit or float samples to RGBA floats: grey repeated into R, G and B, a missing alpha 1.0.
template <class T>
void to_rgba_floats(std::span<const T> samples, std::uint32_t channels, std::vector<float>& out) {
    const std::size_t pixels = samples.size() / channels;
    out.resize(pixels * 4);
    constexpr float scale = 1.0f / full_scale<T>();
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* src = samples.data() + p * channels;
        float* dst = out.data() + p * 4;
        if (channels <= 2) dst[0] = dst[1] = dst[2] = static_cast<float>(src[0]) * scale;
        else
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<float>(src[c]) * scale;
        dst[3] = channels == 2 || channels == 4 ? static_cast<float>(src[channels - 1]) * scale : 1.0f;
    }
}

}  // namespace

RowSink::RowSink(SourceLayout layout, std::uint32_t source_width, std::uint32_t source_height,
                 PictureOrientation orientation, original_store::OriginalStore* store, std::uint32_t store_column,
                 std::uint32_t fitted_width, std::uint32_t fitted_height)
    : layout_(layout),
      source_width_(source_width),
      source_height_(source_height),
      orientation_(orientation),
      store_(store),
      store_column_(store_column),
      is_resized_(false),
      fitter_(layout, source_width, source_height, orientation_swaps_sides(orientation) ? fitted_height : fitted_width,
              orientation_swaps_sides(orientation) ? fitted_width : fitted_height, ResizeFilter::Lanczos3,
              has_alpha(layout), true) {
    const std::uint32_t stored_width = orientation_swaps_sides(orientation) ? fitted_height : fitted_width;
    const std::uint32_t stored_height = orientation_swaps_sides(orientation) ? fitted_width : fitted_height;
    is_resized_ = stored_width != source_width || stored_height != source_height;
    if (store && original_store::TileRowWriter::can_write(*store, store_column, source_width, source_height, orientation))
        tile_rows_.emplace(*store, orientation);
}

RowResult<void> RowSink::fit_rows(const SampleBuffer& band) {
    NUVRA_ASSERT(kind_of(band) == sample_kind(layout_), "rows of another sample width than the picture's");
    const std::size_t row_samples = std::size_t{source_width_} * channel_count(layout_);
    const std::size_t samples = sample_count(band);
    if (row_samples == 0 ? samples != 0 : samples % row_samples != 0)
        return std::unexpected(
            RowReadError::fitted_buffers(fmt::format("{} samples are not whole rows of {}", samples, row_samples)));
    const std::uint64_t rows = row_samples == 0 ? 0 : samples / row_samples;
    const std::uint32_t first_row = fitter_.rows_received();
    if (first_row + rows > source_height_)
        return std::unexpected(
            RowReadError::fitted_buffers(fmt::format("rows {}+{} past {}", first_row, rows, source_height_)));
    try {
        if (store_) {
            if (auto written = write_original(band, first_row); !written)
                return std::unexpected(RowReadError::fitted_buffers(written.error().text()));
        }
        std::visit([&](const auto& v) { fitter_.push(std::span(v)); }, band);
    } catch (const std::bad_alloc&) {
        return std::unexpected(RowReadError::fitted_resample("out of memory"));
    }
    return {};
}

Result<void> RowSink::write_original(const SampleBuffer& band, std::uint32_t first_row) {
    const std::uint32_t channels = channel_count(layout_);
    std::span<const std::uint8_t> bytes;
    std::visit(
        [&](const auto& samples) {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                if (channels >= 3) {
                    bytes = samples;  // Rgb8 and Rgba8 go as they are
                    return;
                }
                const std::size_t pixels = samples.size() / channels;
                const std::uint32_t out_channels = channels == 1 ? 3 : 4;
                original_bytes_.resize(pixels * out_channels);
                for (std::size_t p = 0; p < pixels; ++p) {
                    std::uint8_t* dst = original_bytes_.data() + p * out_channels;
                    dst[0] = dst[1] = dst[2] = samples[p * channels];
                    if (channels == 2) dst[3] = samples[p * 2 + 1];
                }
            } else {
                to_rgba_floats<T>(samples, channels, original_floats_);
                original_bytes_.resize(original_floats_.size() * 2);
                original_store::write_half_samples(original_floats_, original_bytes_);
            }
            bytes = original_bytes_;
        },
        band);
    if (tile_rows_) return tile_rows_->write(first_row, bytes);
    original_store::write_original_rows(*store_, store_column_, source_width_, source_height_, first_row, bytes,
                                        orientation_);
    return {};
}

RowResult<Picture> RowSink::finish() {
    if (tile_rows_) {
        if (auto written = tile_rows_->finish(); !written)
            return std::unexpected(RowReadError::fitted_buffers(written.error().text()));
    }
    Picture picture = fitter_.take();
    if (is_resized_) clean_float_samples(picture);
    original_bytes_ = {};
    original_floats_ = {};
    return orient_picture(std::move(picture), orientation_);
}

}  // namespace nuvra::input::image
