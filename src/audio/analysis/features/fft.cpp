#include "audio/analysis/features/fft.h"

#include <map>
#include <mutex>

#include <fftw3.h>

namespace nuvra::audio::analysis::features {
namespace {

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// Plans made on first use and kept until the process exits; there are only a handful of sizes.
// Every thread that transforms is joined by its owner before then.
class PlanCache {
public:
    ~PlanCache() {
        std::lock_guard lock(mutex_);
        for (auto& [size, plan] : plans_) fftwf_destroy_plan(plan);
    }

    fftwf_plan plan(std::size_t size) {
        // Other areas plan with FFTW too; this makes the whole planner safe against them.
        std::call_once(thread_safe_, [] { fftwf_make_planner_thread_safe(); });
        std::lock_guard lock(mutex_);
        auto found = plans_.find(size);
        if (found != plans_.end()) return found->second;
        std::unique_ptr<float, FftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * size)));
        std::unique_ptr<fftwf_complex, FftwFree> out(
            static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (size / 2 + 1))));
        fftwf_plan made = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in.get(), out.get(), FFTW_ESTIMATE);
        if (made != nullptr) plans_.emplace(size, made);
        return made;
    }

private:
    std::mutex mutex_;  // guards plans_ and the planner
    std::map<std::size_t, fftwf_plan> plans_;
    std::once_flag thread_safe_;
};

fftwf_plan shared_plan(std::size_t size) {
    static PlanCache cache;
    return cache.plan(size);
}

}  // namespace

struct RealFft::Buffers {
    fftwf_plan plan = nullptr;
    std::unique_ptr<float, FftwFree> in;
    std::unique_ptr<fftwf_complex, FftwFree> out;
};

RealFft::RealFft(std::size_t size) : size_(size), buffers_(std::make_unique<Buffers>()) {
    buffers_->plan = shared_plan(size);
    buffers_->in.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * size)));
    buffers_->out.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (size / 2 + 1))));
    std::fill_n(buffers_->in.get(), size, 0.0f);
}
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;
RealFft::~RealFft() = default;

std::span<float> RealFft::input() { return {buffers_->in.get(), size_}; }

std::span<const std::complex<float>> RealFft::transform() {
    auto* out = buffers_->out.get();
    const std::size_t bins = size_ / 2 + 1;
    if (buffers_->plan == nullptr) {
        // A plan that could not be made counts as a failed transform: a zero spectrum.
        for (std::size_t i = 0; i < bins; ++i) out[i][0] = out[i][1] = 0.0f;
    } else {
        fftwf_execute_dft_r2c(buffers_->plan, buffers_->in.get(), out);
    }
    return {reinterpret_cast<const std::complex<float>*>(out), bins};
}

}  // namespace nuvra::audio::analysis::features
