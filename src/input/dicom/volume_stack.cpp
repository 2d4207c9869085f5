#include "input/dicom/volume_stack.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include <fmt/core.h>

#include "core/thread.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"

namespace nuvra::dicom {
namespace {

using input::volume::Volume;
using input::volume::VolumeModality;

constexpr const char* kLogTarget = "nuvra::input::dicom";

StackRefusal refusal(std::string message) { return {std::move(message)}; }

using Vec3 = std::array<double, 3>;
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& r, const Vec3& c) {
    return {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
double round_to(double v, double unit) { return std::round(v / unit) * unit; }

std::int32_t masked_signed(std::uint32_t bits, bool is_signed, std::uint16_t word) {
    const std::uint32_t mask = bits < 16 ? (1u << bits) - 1u : 0xFFFFu;
    std::int64_t value = word & mask;
    if (is_signed && bits != 0 && (value & (std::int64_t(1) << (bits - 1)))) value -= std::int64_t(1) << bits;
    return static_cast<std::int32_t>(value);
}

SliceOutcome decode_slice(const std::filesystem::path& path, std::uint64_t k, std::uint32_t columns,
                          std::uint32_t rows) {
    auto bytes = input::archive::read_file_bytes(path);
    if (!bytes) return std::unexpected(refusal(fmt::format("slice {} could not be read: {}", k, bytes.error().text())));
    auto object = read_dicom_object(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    if (!object)
        return std::unexpected(refusal(fmt::format("slice {} is not a readable DICOM object: {}", k, object.error().message)));
    const Dataset& d = object->dataset;
    const auto no_image = [&] { return refusal(fmt::format("slice {} carries no image", k)); };
    if (!is_image_storage_sop_class(element_text(d, {0x0008, 0x0016}).value_or(""))) return std::unexpected(no_image());
    const DataElement* data = find_element(d, kPixelDataTag);
    if (!data || !((data->value.kind == ElementValue::Kind::Bytes && data->value.bytes.size() > 0) ||
                   (data->value.kind == ElementValue::Kind::Fragments && !data->value.fragments.empty())))
        return std::unexpected(no_image());
    auto pixels = decode_dicom_pixels(*object);
    if (!pixels) return std::unexpected(refusal(fmt::format("slice {} could not be decoded: {}", k, pixels.error().message)));
    if ((pixels->photometric != Photometric::Monochrome1 && pixels->photometric != Photometric::Monochrome2) ||
        pixels->samples_per_pixel != 1)
        return std::unexpected(refusal(fmt::format("slice {} is not grayscale", k)));
    if (pixels->frames.size() > 1) return std::unexpected(refusal(fmt::format("slice {} is a multi-frame object", k)));
    const std::uint64_t expected = std::uint64_t(columns) * rows;
    if (pixels->columns != columns || pixels->rows != rows || pixels->frames.empty() ||
        pixels->frames.front().size() != expected)
        return std::unexpected(refusal(fmt::format("slice {} does not match the stack size", k)));
    DecodedSlice slice;
    slice.display = read_display_params(d, pixels->photometric);
    if (slice.display.inverted) return std::unexpected(refusal(fmt::format("slice {} is stored inverted", k)));
    slice.samples = std::move(pixels->frames.front());
    if (slice.display.voi.kind == VoiTransform::Kind::Window)
        slice.window = std::pair{slice.display.voi.center, slice.display.voi.width};
    if (auto words = read_us_words(d, 0x0120); !words.empty())
        slice.padding = pixel_padding_pair(slice.display.bits_stored, slice.display.is_signed, d, words.front());
    slice.modality = modality_of(element_text(d, {0x0008, 0x0060}));
    return slice;
}

}  // namespace

std::int64_t DecodedSlice::stored_value(std::uint16_t s) const {
    return masked_signed(std::min<std::uint32_t>(display.bits_stored, 16), display.is_signed, s);
}

bool DecodedSlice::is_padding(std::int64_t value) const {
    if (!padding) return false;
    const auto [a, b] = *padding;
    return value >= std::min(a, b) && value <= std::max(a, b);
}

std::pair<std::int32_t, std::int32_t> pixel_padding_pair(std::uint32_t bits, bool is_signed, const Dataset& dataset,
                                                         std::uint16_t word) {
    const std::int32_t value = masked_signed(bits, is_signed, word);
    auto limit_words = read_us_words(dataset, 0x0121);
    const std::int32_t limit = limit_words.empty() ? value : masked_signed(bits, is_signed, limit_words.front());
    return {value, limit};
}

VolumeModality modality_of(const std::optional<std::string>& text) {
    if (!text) return VolumeModality::Other;
    std::string_view t = *text;
    const auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return VolumeModality::Other;
    t = t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    if (t == "CT") return VolumeModality::Ct;
    if (t == "MR") return VolumeModality::Mr;
    return VolumeModality::Other;
}

std::vector<std::pair<std::uint64_t, SliceOutcome>> decode_slice_worker(const SliceInputs& inputs) {
    std::vector<std::pair<std::uint64_t, SliceOutcome>> list;
    const std::uint64_t count = inputs.paths->size();
    for (std::uint64_t k = inputs.counter->fetch_add(1); k < count; k = inputs.counter->fetch_add(1))
        list.emplace_back(k, decode_slice((*inputs.paths)[k], k, inputs.columns, inputs.rows));
    return list;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<std::pair<double, double>> slice_value_range(const DecodedSlice& slice) {
    std::optional<std::int64_t> lo, hi;
    for (std::uint16_t s : slice.samples) {
        const std::int64_t v = slice.stored_value(s);
        if (slice.is_padding(v)) continue;
        if (!lo || v < *lo) lo = v;
        if (!hi || v > *hi) hi = v;
    }
    if (!lo) return std::nullopt;
    const double a = double(*lo) * slice.display.rescale_slope + slice.display.rescale_intercept;
    const double b = double(*hi) * slice.display.rescale_slope + slice.display.rescale_intercept;
    return std::pair{std::min(a, b), std::max(a, b)};
}

std::vector<std::uint16_t> resample_even_grid(const std::vector<std::uint16_t>& samples, std::uint64_t v,
                                              const std::vector<double>& p, double m, std::uint32_t out_slices) {
    std::vector<std::uint16_t> out(std::uint64_t(out_slices) * v, 0);
    const std::size_t n = p.size();
    if (n < 2) return out;
    std::size_t j = 0;
    for (std::uint32_t k = 0; k < out_slices; ++k) {
        const double t = double(k) * m;
        while (j + 2 < n && p[j + 1] <= t) ++j;
        const double g = p[j + 1] - p[j];
        std::uint16_t* dst = out.data() + std::uint64_t(k) * v;
        const std::uint16_t* a = samples.data() + j * v;
        const std::uint16_t* b = samples.data() + (j + 1) * v;
        if (g > 2.02 * m) {
            if (t - p[j] <= 0.5 * m) std::copy(a, a + v, dst);
            else if (p[j + 1] - t <= 0.5 * m) std::copy(b, b + v, dst);
            continue;
        }
        const float f = static_cast<float>(std::clamp(g > 0 ? (t - p[j]) / g : 0.0, 0.0, 1.0));
        for (std::uint64_t i = 0; i < v; ++i) {
            const float x = float(a[i]) + (float(b[i]) - float(a[i])) * f;
            dst[i] = static_cast<std::uint16_t>(std::clamp(std::round(x), 0.0f, 65535.0f));
        }
    }
    return out;
}

std::expected<Volume, StackRefusal> build_dicom_volume(const std::vector<DicomInstance>& run) {
    const std::size_t n = run.size();
    if (n == 0) return std::unexpected(refusal("slice 0 carries no complete geometry"));
    for (std::size_t k = 0; k < n; ++k) {
        const auto& s = run[k];
        const bool complete = s.pixel_spacing && std::isfinite((*s.pixel_spacing)[0]) && (*s.pixel_spacing)[0] > 0 &&
                              std::isfinite((*s.pixel_spacing)[1]) && (*s.pixel_spacing)[1] > 0 && s.orientation &&
                              s.position && s.rows && *s.rows != 0 && s.columns && *s.columns != 0;
        if (!complete) return std::unexpected(refusal(fmt::format("slice {} carries no complete geometry", k)));
    }
    const auto& o = *run[0].orientation;
    const Vec3 r{o[0], o[1], o[2]}, c{o[3], o[4], o[5]};
    if (std::abs(norm(r) - 1) > 0.001 || std::abs(norm(c) - 1) > 0.001 || std::abs(dot(r, c)) > 0.001)
        return std::unexpected(refusal("slice 0 has an invalid orientation"));
    const auto& spacing = *run[0].pixel_spacing;
    for (std::size_t k = 1; k < n; ++k) {
        const auto& s = run[k];
        bool same = *s.rows == *run[0].rows && *s.columns == *run[0].columns;
        for (int i = 0; i < 6 && same; ++i) same = std::abs((*s.orientation)[i] - o[i]) <= 0.0001;
        for (int i = 0; i < 2 && same; ++i) same = std::abs((*s.pixel_spacing)[i] - spacing[i]) <= 0.0001;
        if (!same) return std::unexpected(refusal(fmt::format("slice {} does not share the stack's in-plane grid", k)));
    }
    const Vec3 normal = cross(r, c);
    std::vector<Vec3> steps;
    std::vector<double> d;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const auto& a = *run[k].position;
        const auto& b = *run[k + 1].position;
        const Vec3 v{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        steps.push_back(v);
        d.push_back(dot(v, normal));
        if (std::abs(d.back()) <= 0.0001)
            return std::unexpected(refusal(fmt::format("slices {} and {} sit at the same depth", k, k + 1)));
    }
    const double m = d.empty() ? 1.0 : median_of(d);
    const double tolerance = std::max(0.01 * std::abs(m), 0.01);
    std::vector<std::pair<std::size_t, double>> irregular;
    for (std::size_t k = 0; k < d.size(); ++k)
        if (std::abs(d[k] - m) > tolerance) irregular.emplace_back(k, d[k]);
    std::vector<double> depths{0.0};
    for (double step : d) depths.push_back(depths.back() + step);
    Vec3 w{0, 0, 1};
    if (!steps.empty())
        for (int i = 0; i < 3; ++i) {
            std::vector<double> component;
            for (const auto& v : steps) component.push_back(v[i]);
            w[i] = median_of(component);
        }
    const double slice_spacing = norm(w);
    const double tilt = std::acos(std::min(1.0, std::abs(dot(normal, w)) / slice_spacing)) * 57.29577951308232;
    std::array<double, 16> matrix{};
    for (int i = 0; i < 3; ++i) {
        matrix[i] = r[i] * spacing[1];
        matrix[4 + i] = c[i] * spacing[0];
        matrix[8 + i] = w[i];
        matrix[12 + i] = (*run[0].position)[i];
    }
    matrix[15] = 1;
    for (std::size_t k = 0; k < n; ++k)
        if (run[k].frames > 1) return std::unexpected(refusal(fmt::format("slice {} is a multi-frame object", k)));
    const std::uint32_t columns = *run[0].columns, rows = *run[0].rows;
    const std::uint64_t slices = std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max());
    std::uint64_t depth = slices;
    std::uint64_t resampled_depth = slices;
    if (!irregular.empty()) {
        const double steps_to_end = std::max(0.0, std::round(depths.back() / m));
        const std::uint64_t resampled =
            steps_to_end >= 4294967295.0 ? 4294967295ull : std::min<std::uint64_t>(std::uint64_t(steps_to_end) + 1, 4294967295ull);
        resampled_depth = resampled;
        depth = std::max(depth, resampled);
    }
    if (depth > input::volume::kMaxVolumeAxis || columns > input::volume::kMaxVolumeAxis ||
        rows > input::volume::kMaxVolumeAxis ||
        std::uint64_t(columns) * rows * depth * 2 > input::volume::kVolumeBudgetBytes)
        return std::unexpected(refusal(fmt::format("[{}, {}, {}] voxels exceed the volume budget", columns, rows, depth)));

    // Parallel decoding on one shared position counter.
    std::vector<std::filesystem::path> paths;
    for (const auto& s : run) paths.push_back(s.path);
    std::atomic<std::uint64_t> counter{0};
    const SliceInputs inputs{&paths, columns, rows, &counter};
    const std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), n);
    std::vector<std::vector<std::pair<std::uint64_t, SliceOutcome>>> lists(workers);
    {
        std::vector<NamedThread> threads;
        for (std::size_t i = 1; i < workers; ++i) {
            auto thread = NamedThread::start("dicom-slices", [&inputs, &lists, i] { lists[i] = decode_slice_worker(inputs); });
            if (thread) threads.push_back(std::move(*thread));
        }
        lists[0] = decode_slice_worker(inputs);  // the caller works too; the others take what is left
        for (auto& t : threads) t.join();
    }
    std::vector<std::optional<SliceOutcome>> outcomes(n);
    for (auto& list : lists)
        for (auto& [k, outcome] : list) outcomes[k] = std::move(outcome);
    std::vector<DecodedSlice> decoded;
    decoded.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!outcomes[k]->has_value()) return std::unexpected(std::move(outcomes[k]->error()));
        decoded.push_back(std::move(**outcomes[k]));
    }

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : decoded)
        if (auto range = slice_value_range(s)) {
            lo = std::min(lo, range->first);
            hi = std::max(hi, range->second);
        }
    if (!std::isfinite(lo)) { lo = 0; hi = 1; }
    Volume volume;
    volume.value_min = lo;
    volume.value_max = hi > lo ? hi : lo + 1;
    const std::uint64_t v = std::uint64_t(columns) * rows;
    std::vector<std::uint16_t> samples(v * n, 0);
    const double q = 65535.0 / (volume.value_max - volume.value_min);
    for (std::size_t k = 0; k < n; ++k) {
        const auto& s = decoded[k];
        std::uint16_t* dst = samples.data() + k * v;
        for (std::uint64_t i = 0; i < v; ++i) {
            const std::int64_t value = s.stored_value(s.samples[i]);
            if (s.is_padding(value)) continue;
            const double real = double(value) * s.display.rescale_slope + s.display.rescale_intercept;
            dst[i] = static_cast<std::uint16_t>(std::clamp(std::round((real - volume.value_min) * q), 0.0, 65535.0));
        }
    }
    const auto& middle = decoded[n / 2];
    volume.default_window = middle.window;
    volume.modality = middle.modality;
    depth = irregular.empty() ? n : resampled_depth;
    if (!irregular.empty()) samples = resample_even_grid(samples, v, depths, m, static_cast<std::uint32_t>(depth));
    volume.samples = std::move(samples);
    volume.dims = {columns, rows, static_cast<std::uint32_t>(depth)};
    volume.index_to_patient = matrix;
    volume.time_points = 1;
    volume.resampled = !irregular.empty();
    NUVRA_LOG_INFO_F(kLogTarget,
                     ({{"dims", fmt::format("[{}, {}, {}]", columns, rows, depth)},
                       {"spacing_mm", fmt::format("[{}, {}, {}]", round_to(spacing[1], 0.001), round_to(spacing[0], 0.001),
                                                  round_to(slice_spacing, 0.001))},
                       {"tilt_deg", round_to(tilt, 0.01)},
                       {"irregular_steps", irregular.size()},
                       {"modality", static_cast<int>(volume.modality)}}),
                     "dicom: the stack opens as a volume");
    for (const auto& [k, step] : irregular)
        NUVRA_LOG_WARN_F(kLogTarget,
                         ({{"after_slice", k}, {"step_mm", round_to(step, 0.001)}, {"median_mm", round_to(m, 0.001)}}),
                         "dicom: a slice step departs from the median; the volume is resampled onto an even grid");
    return volume;
}

}  // namespace nuvra::dicom
