// The thirteen built-in looks as tables. Each look is a small grading recipe on display-encoded
// colour, sampled on the look's grid into the table format (u32 N, N^3 entries of three f32, red
// fastest); the filter reads them exactly like a table from a cube file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "video/image_filter/image_filter.h"

namespace nuvra::video::image_filter {
namespace {

struct Rgb {
    double r, g, b;
};

double luma(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb saturate(const Rgb& c, double amount) {
    const double y = luma(c);
    return mix(Rgb{y, y, y}, c, amount);
}
double curve(double v, double contrast) {  // an S-curve around mid grey
    const double x = std::clamp(v, 0.0, 1.0);
    const double s = x * x * (3 - 2 * x);
    return x + (s - x) * contrast;
}
Rgb contrast(const Rgb& c, double amount) { return {curve(c.r, amount), curve(c.g, amount), curve(c.b, amount)}; }
Rgb lift(const Rgb& c, const Rgb& shadows, const Rgb& highlights) {
    const double y = luma(c);
    const double low = 1 - y, high = y;
    return {c.r + shadows.r * low + highlights.r * high, c.g + shadows.g * low + highlights.g * high,
            c.b + shadows.b * low + highlights.b * high};
}
Rgb clamp01(const Rgb& c) { return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)}; }

Rgb look(ImageFilterPreset preset, Rgb c) {
    switch (preset) {
        case ImageFilterPreset::BleachBypass: {  // silver kept in the print: grey, hard, bright
            const double y = luma(c);
            return clamp01(contrast(mix(c, Rgb{y, y, y}, 0.55), 0.6));
        }
        case ImageFilterPreset::Bluecine:  // cool shadows and mids, a cinema blue
            return clamp01(contrast(lift(saturate(c, 0.85), {-0.02, 0.01, 0.08}, {-0.03, 0.0, 0.02}), 0.25));
        case ImageFilterPreset::Chrome:  // rich colour, deep contrast
            return clamp01(contrast(saturate(c, 1.35), 0.45));
        case ImageFilterPreset::Cinetone:  // warm mids, soft highlights
            return clamp01(contrast(lift(c, {0.015, 0.005, -0.01}, {0.03, 0.01, -0.03}), 0.15));
        case ImageFilterPreset::ClassicNeg: {  // lifted cyan blacks, muted colour
            const Rgb m = saturate(c, 0.7);
            return clamp01(lift(contrast(m, 0.3), {-0.01, 0.04, 0.05}, {0.02, 0.0, -0.04}));
        }
        case ImageFilterPreset::ColdIce: {  // a strong blue cast: red sinks below 0, blue rises past 1
            const Rgb m = saturate(c, 0.6);
            const double y = luma(m);
            return {0.75 * m.r - 0.4 * (1 - y) * (1 - m.r), 0.9 * m.g, m.b + 0.09};
        }
        case ImageFilterPreset::Dramatic:  // heavy contrast, colour held back
            return clamp01(contrast(saturate(c, 0.75), 0.8));
        case ImageFilterPreset::Hollywood: {  // teal shadows, orange skin and highlights
            const Rgb m = lift(c, {-0.04, 0.02, 0.05}, {0.06, 0.02, -0.05});
            return clamp01(contrast(saturate(m, 1.1), 0.3));
        }
        case ImageFilterPreset::LunaColor: {  // moonlight: cool, pale, a touch over white at the top
            const Rgb m = saturate(c, 0.55);
            return {std::max(0.0, m.r * 0.92), std::max(0.0, m.g * 0.98 + 0.01), std::max(0.0, m.b * 0.98 + 0.05)};
        }
        case ImageFilterPreset::MajesticNoir: {  // black and white with dense blacks
            const double y = curve(luma(c), 0.6);
            return clamp01(Rgb{y, y, y});
        }
        case ImageFilterPreset::Romantic:  // soft, warm and pink
            return clamp01(mix(lift(c, {0.04, 0.0, 0.02}, {0.03, 0.0, 0.0}), Rgb{1.0, 0.9, 0.92}, 0.06));
        case ImageFilterPreset::Morvane:  // violet shadows, faded
            return clamp01(lift(contrast(saturate(c, 0.85), 0.2), {0.05, -0.01, 0.07}, {0.0, -0.02, 0.0}));
        case ImageFilterPreset::Vintage: {  // faded sepia print
            const double y = luma(c);
            const Rgb sepia{y * 1.07 + 0.05, y * 0.92 + 0.04, y * 0.72 + 0.03};
            return clamp01(mix(mix(c, sepia, 0.6), Rgb{0.5, 0.45, 0.4}, 0.1));
        }
        default:
            return c;
    }
}

std::uint32_t table_size(ImageFilterPreset preset) {
    switch (preset) {
        case ImageFilterPreset::BleachBypass: case ImageFilterPreset::Chrome: case ImageFilterPreset::ClassicNeg:
            return 32;
        case ImageFilterPreset::ColdIce:
            return 16;
        default:
            return 33;
    }
}

void put(std::vector<std::byte>& out, float value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

std::vector<std::byte> builtin_lut_table(ImageFilterPreset preset) {
    const auto index = static_cast<unsigned>(preset);
    if (index < static_cast<unsigned>(ImageFilterPreset::BleachBypass) ||
        index > static_cast<unsigned>(ImageFilterPreset::Vintage))
        return {};
    const std::uint32_t n = table_size(preset);
    std::vector<std::byte> out;
    out.reserve(4 + 12 * std::size_t{n} * n * n);
    out.resize(4);
    std::memcpy(out.data(), &n, 4);
    const double last = n - 1;
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                const Rgb c = look(preset, Rgb{r / last, g / last, b / last});
                put(out, static_cast<float>(c.r));
                put(out, static_cast<float>(c.g));
                put(out, static_cast<float>(c.b));
            }
    return out;
}

std::optional<LutTexels> parse_lut_table(std::span<const std::byte> table) {
    if (table.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    std::memcpy(&n, table.data(), 4);
    if (n < 2 || n > 256 || table.size() != 4 + 12 * std::uint64_t{n} * n * n) return std::nullopt;
    LutTexels out{.size = n};
    const std::size_t entries = std::size_t{n} * n * n;
    out.texels.resize(entries * 4);
    for (std::size_t i = 0; i < entries; ++i) {
        std::memcpy(&out.texels[4 * i], table.data() + 4 + 12 * i, 12);
        out.texels[4 * i + 3] = 1.0f;
    }
    return out;
}

}  // namespace nuvra::video::image_filter
