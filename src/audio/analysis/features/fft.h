// Real-input forward FFTs with plans shared per size across the process. Plans are made once
// (under a lock, with FFTW's planner made thread-safe) and freed at exit; each RealFft owns its
// aligned buffers, so any number of threads transform at once. A RealFft has one owner thread.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace nuvra::audio::analysis::features {

class RealFft {
public:
    explicit RealFft(std::size_t size);
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    ~RealFft();

    std::size_t size() const { return size_; }
    // The N input samples to fill before `transform`.
    std::span<float> input();
    // Transforms the input into N / 2 + 1 unnormalised bins (negative exponent convention).
    std::span<const std::complex<float>> transform();

private:
    struct Buffers;
    std::size_t size_ = 0;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace nuvra::audio::analysis::features
