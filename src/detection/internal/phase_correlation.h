// Phase correlation of two equally sized float grids: the offset that best aligns them and how
// sharply it stands out (peak-to-sidelobe ratio). Used by the stereo pixel verification.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>

namespace nuvra::detection::internal {

struct CorrelationPeak {
    float psr = 0;
    std::int32_t shift_x = 0;  // content at (x, y) of the second grid lies near
    std::int32_t shift_y = 0;  // (x + shift_x, y + shift_y) in the first
};

// FFT plans by kind and length, made once per verification and shared by all its correlations.
// Not shared between threads: each verification owns one.
class FftPlanCache {
public:
    FftPlanCache();
    ~FftPlanCache();
    FftPlanCache(const FftPlanCache&) = delete;
    FftPlanCache& operator=(const FftPlanCache&) = delete;

    // Rows: real-to-complex forward of `real` (n floats) into `bins` (n / 2 + 1 bins), and the
    // complex-to-real inverse (which overwrites `bins`). Columns: complex transforms in place.
    void real_forward(std::size_t n, const float* real, std::complex<float>* bins);
    void real_inverse(std::size_t n, std::complex<float>* bins, float* real);
    void complex_forward(std::size_t n, std::complex<float>* data);
    void complex_inverse(std::size_t n, std::complex<float>* data);

private:
    enum class Kind { RealForward, RealInverse, ComplexForward, ComplexInverse };
    struct Plan;
    Plan& plan(Kind kind, std::size_t n);
    std::map<std::pair<Kind, std::size_t>, std::unique_ptr<Plan>> plans_;
};

// Correlates `first` and `second` (row-major, width × height each). Grids of 7 or fewer cells on
// a side give all zeros, as do flat grids (no spectrum survives the 1e-12 floor).
CorrelationPeak correlate_halves_fft(std::span<const float> first, std::span<const float> second,
                                     std::uint64_t width, std::uint64_t height, FftPlanCache& plans);

}  // namespace nuvra::detection::internal
