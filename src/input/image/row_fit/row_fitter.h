// Streaming separable resampling of a picture that arrives row by row, top to bottom: each
// source row is resampled across once, as soon as it arrives, and each destination row is made
// as soon as the source rows under its filter have arrived, so only the rows the filter can
// still reach are held. Work on a batch of rows is spread over the logical processors (fan);
// the fitter itself belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "fan/fan.h"
#include "input/image/picture/picture.h"

namespace nuvra::input::image {

enum class ResizeFilter : std::uint8_t {
    Lanczos3,  // windowed sinc of radius 3: the fitted copies
    Triangle,  // bilinear: exact-size resamples of views
};

class RowFitter {
public:
    // A fitter from source_width x source_height to target_width x target_height pixels of
    // `layout`. With `premultiply`, colour is multiplied by alpha before resampling and divided
    // after (layouts with alpha only). Equal sizes copy the rows unchanged. With
    // `eight_bit_as_rgba`, pictures of 8-bit layouts come out as Rgba8 (grey copied into the
    // colours, a missing alpha 255), the form the GPU copy takes, so no second copy is needed.
    RowFitter(SourceLayout layout, std::uint32_t source_width, std::uint32_t source_height,
              std::uint32_t target_width, std::uint32_t target_height, ResizeFilter filter, bool premultiply,
              bool eight_bit_as_rgba = false);

    // Takes the next whole source rows, in the layout's sample type; `samples` must hold a whole
    // number of rows, none past the source height (std::logic_error otherwise).
    void push(std::span<const std::uint8_t> samples);
    void push(std::span<const std::uint16_t> samples);
    void push(std::span<const float> samples);

    std::uint32_t rows_received() const { return rows_received_; }
    // True once every source row has arrived (and so every destination row is made).
    bool is_complete() const { return rows_received_ == source_height_; }
    // The resampled picture; only once complete (std::logic_error otherwise).
    Picture take();

private:
    template <class Job>
    void run_units(std::uint64_t units, std::uint64_t items_per_unit, Job&& job);
    template <class T>
    void push_rows(std::span<const T> samples);
    template <class T>
    void resample_batch(std::span<const T> samples, std::uint32_t rows);
    void make_ready_rows();

    struct Taps {
        std::vector<std::uint32_t> first;  // first source index of each target index
        std::vector<std::uint32_t> count;
        std::vector<float> weights;        // `stride` per target index, normalised
        std::uint32_t stride = 0;
    };
    static Taps make_taps(std::uint32_t source, std::uint32_t target, ResizeFilter filter);

    SourceLayout layout_;
    SourceLayout output_layout_;
    std::uint32_t channels_;
    std::uint32_t output_channels_;
    std::uint32_t source_width_, source_height_, target_width_, target_height_;
    bool premultiply_;
    bool is_identity_;
    Taps across_, down_;
    std::uint32_t rows_received_ = 0;
    std::uint32_t rows_made_ = 0;
    std::uint32_t first_kept_row_ = 0;    // source row index of kept_rows_.front()
    std::deque<std::vector<float>> kept_rows_;  // source rows resampled across, premultiplied
    std::vector<std::vector<float>> spare_rows_;  // dropped rows' buffers, reused for new rows
    SampleBuffer target_;                 // grows by whole rows as they are made
    std::unique_ptr<fan::Crew> crew_;     // started with the first batch worth sharing
};

// Resamples a whole picture with the fitter, feeding it in batches so that memory beyond the
// two pictures stays small.
Picture resample_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter,
                         bool premultiply);

// After resampling float pictures: RGB float samples below 0 become 0; RGBA float colour below 0
// becomes 0 and alpha is clamped to 0..1. Other layouts are left alone.
void clean_float_samples(Picture& picture);

}  // namespace nuvra::input::image
