#include "input/volume/volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "logging/logging.h"

namespace nuvra::input::volume {
namespace {

constexpr const char* kLogTarget = "nuvra::input::volume";

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }
bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_add_overflow(a, b, &out); }

}  // namespace

std::uint32_t sample_size(SampleType type) {
    switch (type) {
        case SampleType::U8: case SampleType::I8: return 1;
        case SampleType::U16: case SampleType::I16: return 2;
        case SampleType::U32: case SampleType::I32: case SampleType::F32: return 4;
        case SampleType::U64: case SampleType::I64: case SampleType::F64: return 8;
    }
    return 1;
}

VolumeError too_large_error(std::uint64_t w, std::uint64_t h, std::uint64_t d) {
    return {VolumeError::Kind::TooLarge, fmt::format("[{}, {}, {}] voxels exceed the volume budget", w, h, d)};
}

VolumeError not_readable_error(std::string_view format, std::string_view reason) {
    const std::string_view noun = format.ends_with("volume") ? "" : " volume";
    return {VolumeError::Kind::NotReadable,
            fmt::format("the volume file is not a readable {}{}: {}", format, noun, reason)};
}

std::expected<void, VolumeError> check_grid(std::uint64_t w, std::uint64_t h, std::uint64_t d) {
    if (w == 0 || h == 0 || d == 0 || w > kMaxVolumeAxis || h > kMaxVolumeAxis || d > kMaxVolumeAxis ||
        w * h * d * 2 > kVolumeBudgetBytes)
        return std::unexpected(too_large_error(w, h, d));
    return {};
}

double read_sample(const SampleLayout& layout, std::array<std::uint32_t, 3> dims, std::span<const std::uint8_t> data,
                   std::uint64_t n) {
    const std::uint64_t w = dims[0], h = dims[1], d = dims[2];
    const std::uint64_t voxels = w * h * d;
    const std::uint64_t t = n / voxels, r = n % voxels;
    const std::uint64_t x = r % w, y = (r / w) % h, z = r / (w * h);
    const std::uint64_t offset = x * layout.stride_x + t * layout.time_stride + y * layout.stride_y + z * layout.stride_z;
    const std::uint32_t size = sample_size(layout.sample_type);
    std::uint8_t b[8] = {};
    std::memcpy(b, data.data() + offset * size, size);
    if (layout.byte_swap && size >= 2) std::reverse(b, b + size);
    auto le = [&]() {
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < size; ++i) v |= std::uint64_t(b[i]) << (8 * i);
        return v;
    };
    const std::uint64_t v = le();
    switch (layout.sample_type) {
        case SampleType::U8: return double(std::uint8_t(v));
        case SampleType::I8: return double(std::int8_t(std::uint8_t(v)));
        case SampleType::U16: return double(std::uint16_t(v));
        case SampleType::I16: return double(std::int16_t(std::uint16_t(v)));
        case SampleType::U32: return double(std::uint32_t(v));
        case SampleType::I32: return double(std::int32_t(std::uint32_t(v)));
        case SampleType::U64: return double(v);
        case SampleType::I64: return double(std::int64_t(v));
        case SampleType::F32: {
            float f;
            const std::uint32_t u = std::uint32_t(v);
            std::memcpy(&f, &u, 4);
            return double(f);
        }
        case SampleType::F64: {
            double f;
            std::memcpy(&f, &v, 8);
            return f;
        }
    }
    return 0;
}

std::expected<Volume, VolumeError> volume_time_series(std::string_view format, std::array<std::uint32_t, 3> dims,
                                                      const SampleLayout& layout, std::span<const std::uint8_t> data,
                                                      double slope, double intercept,
                                                      const std::array<double, 16>& index_to_patient) {
    const std::uint64_t w = dims[0], h = dims[1], d = dims[2];
    if (auto ok = check_grid(w, h, d); !ok) return std::unexpected(ok.error());
    const std::uint64_t size = sample_size(layout.sample_type);
    const auto short_data = [&] { return not_readable_error(format, "the voxels end before the grid does"); };
    std::uint64_t a = 0, b = 0, c = 0, extent = 0, first_bytes = 0;
    if (mul_overflows(w - 1, layout.stride_x, a) || mul_overflows(h - 1, layout.stride_y, b) ||
        mul_overflows(d - 1, layout.stride_z, c) || add_overflows(a, b, extent) || add_overflows(extent, c, extent) ||
        add_overflows(extent, 1, first_bytes) || mul_overflows(first_bytes, size, first_bytes) ||
        first_bytes > data.size())
        return std::unexpected(short_data());

    const std::uint64_t declared = std::max<std::uint64_t>(layout.time_points, 1);
    std::uint64_t in_file = 1;
    if (layout.time_points >= 2) {
        std::uint64_t step = 0;
        if (!mul_overflows(layout.time_stride, size, step)) {
            for (std::uint64_t k = 1; k < layout.time_points; ++k) {
                std::uint64_t need = 0, offset = 0;
                if (mul_overflows(k, step, offset) || add_overflows(first_bytes, offset, need) || need > data.size()) break;
                in_file = k + 1;
            }
        }
    }
    const std::uint64_t voxels = w * h * d;
    const std::uint64_t budget_points = std::max<std::uint64_t>(1, (1ull << 30) / (voxels * 2));
    const std::uint64_t kept = std::min(budget_points, in_file);
    if (kept < declared)
        NUVRA_LOG_WARN_F(kLogTarget, ({{"frames", kept}, {"in_file", declared}}),
                         "volume: the series keeps the points in time its voxels and the volume budget hold");

    const std::uint64_t total = voxels * kept;
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (std::uint64_t n = 0; n < total; ++n) {
        const double v = read_sample(layout, dims, data, n) * slope + intercept;
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!std::isfinite(lo)) { lo = 0; hi = 1; }
    Volume volume;
    volume.value_min = lo;
    volume.value_max = lo < hi ? hi : lo + 1;
    const double q = 65535.0 / (volume.value_max - volume.value_min);
    volume.samples.resize(total);
    for (std::uint64_t n = 0; n < total; ++n) {
        const double v = read_sample(layout, dims, data, n) * slope + intercept;
        if (!std::isfinite(v)) { volume.samples[n] = 0; continue; }
        volume.samples[n] = static_cast<std::uint16_t>(std::clamp(std::round((v - volume.value_min) * q), 0.0, 65535.0));
    }
    volume.modality = volume.value_min >= -3100 && volume.value_min <= -900 && volume.value_max >= 300
                          ? VolumeModality::Ct
                          : VolumeModality::Other;
    volume.index_to_patient = index_to_patient;
    volume.time_points = kept;
    volume.dims = dims;
    return volume;
}

std::array<std::array<double, 3>, 3> complete_axes(std::array<std::array<double, 3>, 3> axes, int given) {
    if (given >= 3) return axes;
    if (given == 2) {
        const auto& r = axes[0];
        const auto& c = axes[1];
        std::array<double, 3> n{r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        axes[2] = len == 0 ? std::array<double, 3>{0, 0, 1} : std::array<double, 3>{n[0] / len, n[1] / len, n[2] / len};
        return axes;
    }
    if (given == 1) {
        axes[1] = {0, 1, 0};
        axes[2] = {0, 0, 1};
        return axes;
    }
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

}  // namespace nuvra::input::volume
