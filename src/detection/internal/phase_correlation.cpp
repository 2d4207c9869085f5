#include "detection/internal/phase_correlation.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include <fftw3.h>

namespace nuvra::detection::internal {
namespace {

// FFTW's planner is not thread-safe (executing a plan is); verifications on several threads
// take turns only while making and destroying plans.
std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using AlignedBuffer = std::unique_ptr<T[], FftwFree>;

template <class T>
AlignedBuffer<T> aligned(std::size_t count) {
    return AlignedBuffer<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<std::size_t>(count, 1))));
}

}  // namespace

// One plan with its own aligned buffers: data is copied in and out, so the callers' rows and
// columns need no alignment.
struct FftPlanCache::Plan {
    fftwf_plan plan = nullptr;
    AlignedBuffer<float> real;
    AlignedBuffer<std::complex<float>> bins;
    ~Plan() {
        std::lock_guard lock(planner_mutex());
        if (plan) fftwf_destroy_plan(plan);
    }
};

FftPlanCache::FftPlanCache() = default;
FftPlanCache::~FftPlanCache() = default;

FftPlanCache::Plan& FftPlanCache::plan(Kind kind, std::size_t n) {
    auto& slot = plans_[{kind, n}];
    if (slot) return *slot;
    slot = std::make_unique<Plan>();
    Plan& p = *slot;
    const int length = static_cast<int>(n);
    p.real = aligned<float>(n);
    p.bins = aligned<std::complex<float>>(n);
    auto* bins = reinterpret_cast<fftwf_complex*>(p.bins.get());
    std::lock_guard lock(planner_mutex());
    switch (kind) {
        case Kind::RealForward: p.plan = fftwf_plan_dft_r2c_1d(length, p.real.get(), bins, FFTW_ESTIMATE); break;
        case Kind::RealInverse: p.plan = fftwf_plan_dft_c2r_1d(length, bins, p.real.get(), FFTW_ESTIMATE); break;
        case Kind::ComplexForward: p.plan = fftwf_plan_dft_1d(length, bins, bins, FFTW_FORWARD, FFTW_ESTIMATE); break;
        case Kind::ComplexInverse: p.plan = fftwf_plan_dft_1d(length, bins, bins, FFTW_BACKWARD, FFTW_ESTIMATE); break;
    }
    return p;
}

void FftPlanCache::real_forward(std::size_t n, const float* real, std::complex<float>* bins) {
    Plan& p = plan(Kind::RealForward, n);
    std::memcpy(p.real.get(), real, n * sizeof(float));
    fftwf_execute(p.plan);
    std::memcpy(bins, p.bins.get(), (n / 2 + 1) * sizeof(std::complex<float>));
}

void FftPlanCache::real_inverse(std::size_t n, std::complex<float>* bins, float* real) {
    Plan& p = plan(Kind::RealInverse, n);
    std::memcpy(p.bins.get(), bins, (n / 2 + 1) * sizeof(std::complex<float>));
    fftwf_execute(p.plan);
    std::memcpy(real, p.real.get(), n * sizeof(float));
}

void FftPlanCache::complex_forward(std::size_t n, std::complex<float>* data) {
    Plan& p = plan(Kind::ComplexForward, n);
    std::memcpy(p.bins.get(), data, n * sizeof(std::complex<float>));
    fftwf_execute(p.plan);
    std::memcpy(data, p.bins.get(), n * sizeof(std::complex<float>));
}

void FftPlanCache::complex_inverse(std::size_t n, std::complex<float>* data) {
    Plan& p = plan(Kind::ComplexInverse, n);
    std::memcpy(p.bins.get(), data, n * sizeof(std::complex<float>));
    fftwf_execute(p.plan);
    std::memcpy(data, p.bins.get(), n * sizeof(std::complex<float>));
}

namespace {

float hann(std::size_t i, std::size_t n) {
    return 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n - 1));
}

// Mean removed and a Hann window applied, so that the picture edges do not dominate the spectrum.
std::vector<float> center_and_window(std::span<const float> grid, std::size_t w, std::size_t h) {
    double sum = 0;
    for (float v : grid) sum += v;
    const float mean = static_cast<float>(sum / static_cast<double>(grid.size()));
    std::vector<float> window_x(w);
    for (std::size_t x = 0; x < w; ++x) window_x[x] = hann(x, w);
    std::vector<float> out(grid.size());
    for (std::size_t y = 0; y < h; ++y) {
        const float wy = hann(y, h);
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = (grid[y * w + x] - mean) * (window_x[x] * wy);
    }
    return out;
}

// Rows real-to-complex, then every bin column complex; result is h rows of w / 2 + 1 bins.
std::vector<std::complex<float>> forward_fft_2d(std::span<const float> grid, std::size_t w, std::size_t h,
                                                FftPlanCache& plans) {
    const std::size_t bins = w / 2 + 1;
    std::vector<std::complex<float>> spectrum(h * bins);
    for (std::size_t y = 0; y < h; ++y) plans.real_forward(w, &grid[y * w], &spectrum[y * bins]);
    std::vector<std::complex<float>> column(h);
    for (std::size_t b = 0; b < bins; ++b) {
        for (std::size_t y = 0; y < h; ++y) column[y] = spectrum[y * bins + b];
        plans.complex_forward(h, column.data());
        for (std::size_t y = 0; y < h; ++y) spectrum[y * bins + b] = column[y];
    }
    return spectrum;
}

std::vector<float> inverse_fft_2d(std::vector<std::complex<float>>& spectrum, std::size_t w, std::size_t h,
                                  FftPlanCache& plans) {
    const std::size_t bins = w / 2 + 1;
    std::vector<std::complex<float>> column(h);
    for (std::size_t b = 0; b < bins; ++b) {
        for (std::size_t y = 0; y < h; ++y) column[y] = spectrum[y * bins + b];
        plans.complex_inverse(h, column.data());
        for (std::size_t y = 0; y < h; ++y) spectrum[y * bins + b] = column[y];
    }
    std::vector<float> surface(w * h);
    const float scale = 1.0f / static_cast<float>(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        std::complex<float>* row = &spectrum[y * bins];
        row[0].imag(0);
        row[w / 2].imag(0);
        plans.real_inverse(w, row, &surface[y * w]);
        for (std::size_t x = 0; x < w; ++x) surface[y * w + x] *= scale;
    }
    return surface;
}

CorrelationPeak peak_of(const std::vector<float>& surface, std::size_t w, std::size_t h) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < surface.size(); ++i)
        if (surface[i] > surface[best]) best = i;
    const std::size_t px = best % w, py = best / w;
    double sum = 0, sum_sq = 0;
    std::size_t count = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const bool near_row = (y > py ? y - py : py - y) <= 2;
        for (std::size_t x = 0; x < w; ++x) {
            if (near_row && (x > px ? x - px : px - x) <= 2) continue;  // the peak's guard zone
            const double v = surface[y * w + x];
            sum += v;
            sum_sq += v * v;
            ++count;
        }
    }
    CorrelationPeak peak;
    if (count > 0) {
        const double mean = sum / static_cast<double>(count);
        const double sigma = std::sqrt(std::max(sum_sq / static_cast<double>(count) - mean * mean, 0.0));
        peak.psr = static_cast<float>((surface[best] - mean) / std::max(sigma, 1e-12));
    }
    peak.shift_x = static_cast<std::int32_t>(px <= w / 2 ? static_cast<std::int64_t>(px) : static_cast<std::int64_t>(px) - static_cast<std::int64_t>(w));
    peak.shift_y = static_cast<std::int32_t>(py <= h / 2 ? static_cast<std::int64_t>(py) : static_cast<std::int64_t>(py) - static_cast<std::int64_t>(h));
    return peak;
}

}  // namespace

CorrelationPeak correlate_halves_fft(std::span<const float> first, std::span<const float> second,
                                     std::uint64_t width, std::uint64_t height, FftPlanCache& plans) {
    if (width <= 7 || height <= 7) return {};
    const std::size_t w = width, h = height;
    const std::vector<float> a = center_and_window(first, w, h);
    const std::vector<float> b = center_and_window(second, w, h);
    std::vector<std::complex<float>> spectrum = forward_fft_2d(a, w, h, plans);
    const std::vector<std::complex<float>> spectrum_b = forward_fft_2d(b, w, h, plans);
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        const std::complex<float> p = spectrum[i] * std::conj(spectrum_b[i]);
        const float magnitude = std::abs(p);
        spectrum[i] = magnitude > 1e-12f ? p / magnitude : std::complex<float>(0, 0);
    }
    return peak_of(inverse_fft_2d(spectrum, w, h, plans), w, h);
}

}  // namespace nuvra::detection::internal
