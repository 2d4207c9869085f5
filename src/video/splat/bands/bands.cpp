#include "video/splat/bands/bands.h"

#include <cmath>
#include <utility>

#include "core/assert.h"
#include "fan/fan.h"

namespace nuvra::video::splat {
namespace {

constexpr int kSamples = 64;
constexpr double kGoldenAngle = 2.399963229728653;

// The fixed directions: a Fibonacci sphere around the y axis.
std::array<double, 3> sample_direction(int k) {
    const double y = 1.0 - (2.0 * k + 1.0) / kSamples;
    const double r = std::sqrt(1.0 - y * y);
    const double phi = k * kGoldenAngle;
    return {r * std::cos(phi), y, r * std::sin(phi)};
}

// Solves A·X = B for X by Gauss–Jordan elimination with partial pivoting, leaving X in `b`.
void solve_in_place(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t p = i; p < n; ++p)
            if (std::abs(a[p * n + i]) >= std::abs(a[pivot * n + i])) pivot = p;  // a later row wins a tie
        if (pivot != i) {
            for (std::size_t j = 0; j < n; ++j) {
                std::swap(a[i * n + j], a[pivot * n + j]);
                std::swap(b[i * n + j], b[pivot * n + j]);
            }
        }
        const double d = a[i * n + i];
        for (std::size_t j = 0; j < n; ++j) {
            a[i * n + j] /= d;
            b[i * n + j] /= d;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double f = a[k * n + i];
            if (k == i || f == 0.0) continue;  // a NaN factor is eliminated like any other
            for (std::size_t j = 0; j < n; ++j) {
                a[k * n + j] -= f * a[i * n + j];
                b[k * n + j] -= f * b[i * n + j];
            }
        }
    }
}

}  // namespace

std::array<double, 16> sh_basis(double x, double y, double z) {
    const double xx = x * x, yy = y * y, zz = z * z;
    return {
        0.28209479177387814,
        -0.4886025119029199 * y,
        0.4886025119029199 * z,
        -0.4886025119029199 * x,
        1.0925484305920792 * x * y,
        -1.0925484305920792 * y * z,
        0.31539156525252005 * (2 * zz - xx - yy),
        -1.0925484305920792 * x * z,
        0.5462742152960396 * (xx - yy),
        -0.5900435899266435 * y * (3 * xx - yy),
        2.890611442640554 * x * y * z,
        -0.4570457994644658 * y * (4 * zz - xx - yy),
        0.3731763325901154 * z * (2 * zz - 3 * xx - 3 * yy),
        -0.4570457994644658 * x * (4 * zz - xx - yy),
        1.445305721320277 * z * (xx - yy),
        -0.5900435899266435 * x * (xx - 3 * yy),
    };
}

void rotate_sh_bands(const Rotation3& m, unsigned band, std::vector<BandMatrix>& bands) {
    NUVRA_ASSERT(band >= 1 && band <= 3, "a band of the harmonics");
    const std::size_t n = 2 * band + 1;
    const std::size_t first = band * band;
    std::vector<double> a(n * n, 0.0), b(n * n, 0.0);
    for (int k = 0; k < kSamples; ++k) {
        const auto [x, y, z] = sample_direction(k);
        // e = Rᵀ·d, so that the rotated colour satisfies f'(d) = f(Rᵀ·d).
        const double ex = m[0] * x + m[3] * y + m[6] * z;
        const double ey = m[1] * x + m[4] * y + m[7] * z;
        const double ez = m[2] * x + m[5] * y + m[8] * z;
        const auto yd = sh_basis(x, y, z);
        const auto ye = sh_basis(ex, ey, ez);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                a[i * n + j] += yd[first + i] * yd[first + j];
                b[i * n + j] += yd[first + i] * ye[first + j];
            }
        }
    }
    solve_in_place(a, b, n);
    bands.push_back(std::move(b));
}

void apply_sh_bands(std::span<const BandMatrix> bands, std::size_t run_length, std::span<float> chunk) {
    if (run_length == 0) return;
    double v[7];
    for (std::size_t start = 0; start + run_length <= chunk.size(); start += run_length) {
        float* run = chunk.data() + start;
        for (std::size_t l = 1; l <= bands.size(); ++l) {
            const std::size_t first = l * l, n = 2 * l + 1;
            if (first + n > run_length) break;
            const BandMatrix& x = bands[l - 1];
            for (std::size_t j = 0; j < n; ++j) v[j] = run[first + j];
            for (std::size_t i = 0; i < n; ++i) {
                double sum = 0.0;
                for (std::size_t j = 0; j < n; ++j) sum += x[i * n + j] * v[j];
                run[first + i] = static_cast<float>(sum);
            }
        }
    }
}

void rotate_harmonics(ShHarmonics& harmonics, const Rotation3& rotation) {
    const unsigned degree = harmonics.degree;
    if (degree < 1 || degree > 3 || harmonics.coefficients.empty()) return;
    std::vector<BandMatrix> bands;
    for (unsigned l = 1; l <= degree; ++l) rotate_sh_bands(rotation, l, bands);
    const std::size_t run = (degree + 1) * (degree + 1);
    const std::uint64_t runs = harmonics.coefficients.size() / run;
    fan::fan_run_chunks(std::span<float>(harmonics.coefficients), run, runs,
                        [&](std::span<float> piece, std::size_t) { apply_sh_bands(bands, run, piece); });
}

}  // namespace nuvra::video::splat
