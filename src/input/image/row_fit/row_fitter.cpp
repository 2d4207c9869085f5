#include "input/image/row_fit/row_fitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/assert.h"
#include "fan/fan.h"

namespace nuvra::input::image {
namespace {

// Raw rows are collected into batches of at most this many rows (and bytes) before they are
// resampled, so that each batch is worth spreading over the processors.
constexpr std::uint32_t kBatchRows = 64;
constexpr std::size_t kBatchBytes = 16u << 20;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double kernel(ResizeFilter filter, double x) {
    if (filter == ResizeFilter::Triangle) return std::max(0.0, 1.0 - std::abs(x));
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

double kernel_radius(ResizeFilter filter) {
    return filter == ResizeFilter::Triangle ? 1.0 : 3.0;
}

template <class T>
constexpr float full_scale() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return 255.0f;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return 65535.0f;
    else return 1.0f;
}

template <class T>
T quantize(float value) {
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        if (!(value > 0.0f)) return 0;  // also NaN
        return static_cast<T>(std::min(value, full_scale<T>()) + 0.5f);  // non-negative: truncation rounds
    }
}

// One source row to floats across the target width: premultiplied, channel count C. Three
// channels are spread over four floats in the scratch row, so that each tap of a pixel is one
// four-wide multiply-add.
template <class T, std::uint32_t C>
void resample_across(const T* row, std::uint32_t source_width, bool premultiply, const std::vector<std::uint32_t>& first,
                     const std::vector<std::uint32_t>& count, const std::vector<float>& weights, std::uint32_t stride,
                     std::vector<float>& scratch, float* out) {
    constexpr std::uint32_t S = C == 3 ? 4 : C;
    scratch.resize(std::size_t{source_width} * S);
    constexpr float scale = 1.0f / full_scale<T>();
    for (std::size_t p = 0; p < source_width; ++p) {
        float* pixel = scratch.data() + p * S;
        for (std::uint32_t c = 0; c < C; ++c) pixel[c] = static_cast<float>(row[p * C + c]);
        if constexpr (S != C) pixel[C] = 0.0f;
        if (premultiply) {
            const float alpha = pixel[C - 1] * scale;
            for (std::uint32_t c = 0; c + 1 < C; ++c) pixel[c] *= alpha;
        }
    }
    const std::size_t targets = first.size();
    for (std::size_t x = 0; x < targets; ++x) {
        const float* w = weights.data() + x * stride;
        const float* src = scratch.data() + std::size_t{first[x]} * S;
        float acc[S] = {};
        for (std::uint32_t k = 0; k < count[x]; ++k, src += S)
            for (std::uint32_t c = 0; c < S; ++c) acc[c] += w[k] * src[c];
        for (std::uint32_t c = 0; c < C; ++c) out[x * C + c] = acc[c];
    }
}

template <class T>
void resample_across_any(std::uint32_t channels, const T* row, std::uint32_t source_width, bool premultiply,
                         const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& count,
                         const std::vector<float>& weights, std::uint32_t stride, std::vector<float>& scratch,
                         float* out) {
    switch (channels) {
        case 1: resample_across<T, 1>(row, source_width, false, first, count, weights, stride, scratch, out); break;
        case 2: resample_across<T, 2>(row, source_width, premultiply, first, count, weights, stride, scratch, out); break;
        case 3: resample_across<T, 3>(row, source_width, false, first, count, weights, stride, scratch, out); break;
        default: resample_across<T, 4>(row, source_width, premultiply, first, count, weights, stride, scratch, out); break;
    }
}

// An 8-bit pixel of 1 to 4 channels as RGBA: grey into the colours, a missing alpha full.
template <class T>
void expand_pixel(const T* in, std::uint32_t channels, T* out) {
    constexpr T full = static_cast<T>(full_scale<T>());
    if (channels <= 2) {
        out[0] = out[1] = out[2] = in[0];
    } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    out[3] = channels == 2 || channels == 4 ? in[channels - 1] : full;
}

}  // namespace

RowFitter::Taps RowFitter::make_taps(std::uint32_t source, std::uint32_t target, ResizeFilter filter) {
    Taps taps;
    if (source == 0 || target == 0) return taps;
    const double ratio = static_cast<double>(source) / target;
    const double scale = std::max(ratio, 1.0);
    const double support = kernel_radius(filter) * scale;
    taps.stride = static_cast<std::uint32_t>(std::ceil(support) * 2 + 2);
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(std::size_t{target} * taps.stride, 0.0f);
    std::vector<double> w;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(
            std::clamp<double>(std::floor(centre - support), 0.0, static_cast<double>(source - 1)));
        const auto right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1,
                                                    std::min<std::int64_t>(source, left + taps.stride));
        w.clear();
        double sum = 0.0;
        for (std::int64_t j = left; j < right; ++j) {
            w.push_back(kernel(filter, (static_cast<double>(j) - (centre - 0.5)) / scale));
            sum += w.back();
        }
        taps.first[i] = static_cast<std::uint32_t>(left);
        taps.count[i] = static_cast<std::uint32_t>(w.size());
        for (std::size_t k = 0; k < w.size(); ++k)
            taps.weights[std::size_t{i} * taps.stride + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
    return taps;
}

RowFitter::RowFitter(SourceLayout layout, std::uint32_t source_width, std::uint32_t source_height,
                     std::uint32_t target_width, std::uint32_t target_height, ResizeFilter filter, bool premultiply,
                     bool eight_bit_as_rgba)
    : layout_(layout),
      output_layout_(eight_bit_as_rgba && sample_kind(layout) == SampleKind::U8 ? SourceLayout::Rgba8 : layout),
      channels_(channel_count(layout)),
      output_channels_(channel_count(output_layout_)),
      source_width_(source_width),
      source_height_(source_height),
      target_width_(target_width),
      target_height_(target_height),
      premultiply_(premultiply && has_alpha(layout)),
      is_identity_(source_width == target_width && source_height == target_height) {
    if (!is_identity_) {
        across_ = make_taps(source_width, target_width, filter);
        down_ = make_taps(source_height, target_height, filter);
    }
    const std::size_t target_samples = std::size_t{target_width} * target_height * output_channels_;
    std::visit([&](auto& v) { v.reserve(target_samples); },
               target_ = make_picture(layout, 0, 0).samples);
}

template <class Job>
void RowFitter::run_units(std::uint64_t units, std::uint64_t items_per_unit, Job&& job) {
    const std::vector<fan::ItemRange> chunks = fan::fan_unit_chunks(units, items_per_unit);
    if (chunks.size() == 1) {
        job(chunks[0]);
        return;
    }
    if (chunks.empty()) return;
    // One crew for all the batches of a picture: its threads start once, not once a batch.
    if (!crew_) crew_ = std::make_unique<fan::Crew>(fan::logical_processors() - 1);
    crew_->run(chunks.size(), [&](std::size_t index) { job(chunks[index]); });
}

void RowFitter::push(std::span<const std::uint8_t> samples) {
    push_rows(samples);
}
void RowFitter::push(std::span<const std::uint16_t> samples) {
    push_rows(samples);
}
void RowFitter::push(std::span<const float> samples) {
    push_rows(samples);
}

template <class T>
void RowFitter::push_rows(std::span<const T> samples) {
    NUVRA_ASSERT(std::holds_alternative<std::vector<T>>(target_), "rows of another sample width than the picture's");
    const std::size_t row_samples = std::size_t{source_width_} * channels_;
    NUVRA_ASSERT(row_samples == 0 ? samples.empty() : samples.size() % row_samples == 0,
                 fmt::format("{} samples are not whole rows of {}", samples.size(), row_samples));
    const std::uint64_t rows = row_samples == 0 ? 0 : samples.size() / row_samples;
    NUVRA_ASSERT(rows_received_ + rows <= source_height_,
                 fmt::format("rows {}+{} past {}", rows_received_, rows, source_height_));
    if (is_identity_) {
        auto& target = std::get<std::vector<T>>(target_);
        if (output_channels_ == channels_) {
            target.insert(target.end(), samples.begin(), samples.end());
        } else {
            const std::size_t start = target.size();
            target.resize(start + samples.size() / channels_ * output_channels_);
            for (std::size_t p = 0; p < samples.size() / channels_; ++p)
                expand_pixel(samples.data() + p * channels_, channels_, target.data() + start + p * output_channels_);
        }
        rows_received_ += static_cast<std::uint32_t>(rows);
        return;
    }
    const std::size_t batch = std::clamp<std::size_t>(kBatchBytes / std::max<std::size_t>(row_samples * sizeof(T), 1),
                                                      1, kBatchRows);
    for (std::size_t start = 0; start < rows; start += batch) {
        const std::size_t count = std::min<std::size_t>(batch, rows - start);
        resample_batch(samples.subspan(start * row_samples, count * row_samples), static_cast<std::uint32_t>(count));
        make_ready_rows();
    }
}

template <class T>
void RowFitter::resample_batch(std::span<const T> samples, std::uint32_t rows) {
    const std::size_t row_samples = std::size_t{source_width_} * channels_;
    const std::size_t first_new = kept_rows_.size();
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (spare_rows_.empty()) {
            kept_rows_.emplace_back(std::size_t{target_width_} * channels_);
        } else {
            kept_rows_.push_back(std::move(spare_rows_.back()));  // every sample is overwritten
            spare_rows_.pop_back();
        }
    }
    run_units(rows, std::uint64_t{source_width_} * channels_, [&](fan::ItemRange range) {
        std::vector<float> scratch;
        for (std::uint64_t r = range.start; r < range.end; ++r)
            resample_across_any<T>(channels_, samples.data() + r * row_samples, source_width_, premultiply_,
                                   across_.first, across_.count, across_.weights, across_.stride, scratch,
                                   kept_rows_[first_new + r].data());
    });
    rows_received_ += rows;
}

void RowFitter::make_ready_rows() {
    std::uint32_t ready_end = rows_made_;
    while (ready_end < target_height_ && down_.first[ready_end] + down_.count[ready_end] <= rows_received_) ++ready_end;
    const std::uint32_t count = ready_end - rows_made_;
    if (count > 0) {
        const std::size_t row_samples = std::size_t{target_width_} * channels_;
        const std::size_t out_row_samples = std::size_t{target_width_} * output_channels_;
        std::visit(
            [&](auto& target) {
                using T = typename std::decay_t<decltype(target)>::value_type;
                const std::size_t start = target.size();
                target.resize(start + count * out_row_samples);
                run_units(count, row_samples * down_.stride, [&](fan::ItemRange range) {
                    std::vector<float> acc(row_samples);
                    for (std::uint64_t r = range.start; r < range.end; ++r) {
                        const std::uint32_t y = rows_made_ + static_cast<std::uint32_t>(r);
                        std::fill(acc.begin(), acc.end(), 0.0f);
                        const float* w = down_.weights.data() + std::size_t{y} * down_.stride;
                        for (std::uint32_t k = 0; k < down_.count[y]; ++k) {
                            const float* src = kept_rows_[down_.first[y] + k - first_kept_row_].data();
                            const float weight = w[k];
                            for (std::size_t i = 0; i < row_samples; ++i) acc[i] += weight * src[i];
                        }
                        T* out = target.data() + start + r * out_row_samples;
                        constexpr float scale = 1.0f / full_scale<T>();
                        for (std::size_t i = 0, o = 0; i < row_samples; i += channels_, o += output_channels_) {
                            if (premultiply_) {
                                const float alpha = acc[i + channels_ - 1] * scale;
                                const float inverse = alpha > 0.0f ? 1.0f / alpha : 0.0f;
                                for (std::uint32_t c = 0; c + 1 < channels_; ++c) acc[i + c] *= inverse;
                            }
                            if (output_channels_ == channels_) {
                                for (std::uint32_t c = 0; c < channels_; ++c) out[o + c] = quantize<T>(acc[i + c]);
                            } else {
                                T pixel[4] = {};
                                for (std::uint32_t c = 0; c < channels_; ++c) pixel[c] = quantize<T>(acc[i + c]);
                                expand_pixel(pixel, channels_, out + o);
                            }
                        }
                    }
                });
            },
            target_);
        rows_made_ = ready_end;
    }
    // Rows no later target row reaches are dropped; targets' first rows never decrease.
    const std::uint32_t keep_from = rows_made_ < target_height_ ? down_.first[rows_made_] : rows_received_;
    while (first_kept_row_ < keep_from && !kept_rows_.empty()) {
        spare_rows_.push_back(std::move(kept_rows_.front()));
        kept_rows_.pop_front();
        ++first_kept_row_;
    }
}

Picture RowFitter::take() {
    NUVRA_ASSERT(is_complete(), "the copy's bands");
    Picture picture{.layout = output_layout_, .width = target_width_, .height = target_height_, .samples = std::move(target_)};
    NUVRA_ASSERT(sample_count(picture.samples) == std::size_t{target_width_} * target_height_ * output_channels_,
                 "the fit sized its buffer for the copy");
    kept_rows_.clear();
    spare_rows_.clear();
    crew_.reset();
    return picture;
}

Picture resample_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter,
                         bool premultiply) {
    RowFitter fitter(picture.layout, picture.width, picture.height, width, height, filter, premultiply);
    const std::size_t row_samples = std::size_t{picture.width} * channel_count(picture.layout);
    std::visit(
        [&](const auto& samples) {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            const std::span<const T> all(samples);
            const std::size_t step = std::size_t{kBatchRows} * row_samples;
            for (std::size_t start = 0; start < all.size(); start += step)
                fitter.push(all.subspan(start, std::min(step, all.size() - start)));
        },
        picture.samples);
    return fitter.take();
}

void clean_float_samples(Picture& picture) {
    if (sample_kind(picture.layout) != SampleKind::F32) return;
    const std::uint32_t channels = channel_count(picture.layout);
    auto& samples = std::get<std::vector<float>>(picture.samples);
    for (std::size_t i = 0; i < samples.size(); i += channels) {
        for (std::uint32_t c = 0; c < 3; ++c) samples[i + c] = std::max(samples[i + c], 0.0f);
        if (channels == 4) samples[i + 3] = std::clamp(samples[i + 3], 0.0f, 1.0f);
    }
}

}  // namespace nuvra::input::image
