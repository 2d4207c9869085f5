#include "input/image/picture/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace nuvra::input::image {
namespace {

struct LayoutInfo {
    std::string_view name;
    std::uint32_t channels;
    SampleKind kind;
    bool alpha;
};

constexpr std::array<LayoutInfo, 10> kLayouts{{
    {"L8", 1, SampleKind::U8, false},      {"La8", 2, SampleKind::U8, true},
    {"Rgb8", 3, SampleKind::U8, false},    {"Rgba8", 4, SampleKind::U8, true},
    {"L16", 1, SampleKind::U16, false},    {"La16", 2, SampleKind::U16, true},
    {"Rgb16", 3, SampleKind::U16, false},  {"Rgba16", 4, SampleKind::U16, true},
    {"Rgb32F", 3, SampleKind::F32, false}, {"Rgba32F", 4, SampleKind::F32, true},
}};

const LayoutInfo& info(SourceLayout layout) {
    return kLayouts.at(static_cast<std::size_t>(layout));
}

template <class T>
constexpr float sample_max() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return 255.0f;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return 65535.0f;
    else return 1.0f;
}

template <class From, class To>
To convert_sample(From value) {
    if constexpr (std::is_same_v<From, To>) {
        return value;
    } else if constexpr (std::is_same_v<To, float>) {
        return static_cast<float>(value) / sample_max<From>();
    } else if constexpr (std::is_same_v<From, std::uint8_t>) {
        return static_cast<To>(value * 257u);  // only to 16 bits here
    } else if constexpr (std::is_same_v<From, std::uint16_t>) {
        return static_cast<To>((value + 128u) / 257u);
    } else {
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        return static_cast<To>(std::lround(clamped * sample_max<To>()));
    }
}

template <class From, class To>
std::vector<To> convert_samples(std::span<const From> in, std::uint32_t in_channels, std::uint32_t out_channels,
                                std::size_t pixels) {
    std::vector<To> out(pixels * out_channels);
    const bool in_alpha = in_channels == 2 || in_channels == 4;
    const bool out_alpha = out_channels == 4;
    const To full = static_cast<To>(sample_max<To>());
    for (std::size_t p = 0; p < pixels; ++p) {
        const From* src = in.data() + p * in_channels;
        To* dst = out.data() + p * out_channels;
        if (in_channels <= 2) {
            dst[0] = dst[1] = dst[2] = convert_sample<From, To>(src[0]);
        } else {
            for (int c = 0; c < 3; ++c) dst[c] = convert_sample<From, To>(src[c]);
        }
        if (out_alpha) dst[3] = in_alpha ? convert_sample<From, To>(src[in_channels - 1]) : full;
    }
    return out;
}

template <class T>
void turn_samples(std::span<const T> in, std::span<T> out, std::uint32_t width, std::uint32_t height,
                  std::uint32_t channels, PictureOrientation orientation) {
    const bool swapped = orientation_swaps_sides(orientation);
    const std::size_t out_width = swapped ? height : width;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t ox = x, oy = y;
            switch (orientation) {
                case 1: ox = height - 1 - y; oy = x; break;
                case 2: ox = width - 1 - x; oy = height - 1 - y; break;
                case 3: ox = y; oy = width - 1 - x; break;
                case 4: ox = width - 1 - x; break;
                case 5: oy = height - 1 - y; break;
                case 6: ox = y; oy = x; break;
                case 7: ox = height - 1 - y; oy = width - 1 - x; break;
                default: break;
            }
            std::memcpy(out.data() + (oy * out_width + ox) * channels,
                        in.data() + (std::size_t{y} * width + x) * channels, channels * sizeof(T));
        }
    }
}

}  // namespace

std::string_view layout_name(SourceLayout layout) {
    return info(layout).name;
}
std::uint32_t channel_count(SourceLayout layout) {
    return info(layout).channels;
}
SampleKind sample_kind(SourceLayout layout) {
    return info(layout).kind;
}
bool has_alpha(SourceLayout layout) {
    return info(layout).alpha;
}

OriginalPixelLayout original_layout_for(SourceLayout layout) {
    if (sample_kind(layout) != SampleKind::U8) return OriginalPixelLayout::Rgba16;
    return has_alpha(layout) ? OriginalPixelLayout::Rgba8 : OriginalPixelLayout::Rgb8;
}

SampleKind kind_of(const SampleBuffer& samples) {
    return static_cast<SampleKind>(samples.index());
}

std::size_t sample_count(const SampleBuffer& samples) {
    return std::visit([](const auto& v) { return v.size(); }, samples);
}

Picture make_picture(SourceLayout layout, std::uint32_t width, std::uint32_t height) {
    Picture picture{.layout = layout, .width = width, .height = height};
    const std::size_t count = std::size_t{width} * height * channel_count(layout);
    switch (sample_kind(layout)) {
        case SampleKind::U8: picture.samples = std::vector<std::uint8_t>(count); break;
        case SampleKind::U16: picture.samples = std::vector<std::uint16_t>(count); break;
        case SampleKind::F32: picture.samples = std::vector<float>(count); break;
    }
    return picture;
}

Picture orient_picture(Picture picture, PictureOrientation orientation) {
    if (orientation == 0 || orientation > 7) return picture;
    const bool swapped = orientation_swaps_sides(orientation);
    Picture out = make_picture(picture.layout, swapped ? picture.height : picture.width,
                               swapped ? picture.width : picture.height);
    const std::uint32_t channels = channel_count(picture.layout);
    std::visit(
        [&](auto& in) {
            using T = typename std::decay_t<decltype(in)>::value_type;
            turn_samples<T>(in, out.as<T>(), picture.width, picture.height, channels, orientation);
        },
        picture.samples);
    return out;
}

Picture convert_picture(Picture picture, SourceLayout target) {
    if (picture.layout == target) return picture;
    const std::uint32_t out_channels = channel_count(target);
    if (out_channels < 3) throw std::logic_error("conversions only make colour pictures");
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    const std::uint32_t in_channels = channel_count(picture.layout);
    Picture out{.layout = target, .width = picture.width, .height = picture.height};
    std::visit(
        [&](const auto& in) {
            using From = typename std::decay_t<decltype(in)>::value_type;
            switch (sample_kind(target)) {
                case SampleKind::U8:
                    out.samples = convert_samples<From, std::uint8_t>(in, in_channels, out_channels, pixels);
                    break;
                case SampleKind::U16:
                    out.samples = convert_samples<From, std::uint16_t>(in, in_channels, out_channels, pixels);
                    break;
                case SampleKind::F32:
                    out.samples = convert_samples<From, float>(in, in_channels, out_channels, pixels);
                    break;
            }
        },
        picture.samples);
    return out;
}

bool has_translucent_pixels(const Picture& picture) {
    if (!has_alpha(picture.layout)) return false;
    const std::uint32_t channels = channel_count(picture.layout);
    return std::visit(
        [&](const auto& samples) {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            for (std::size_t i = channels - 1; i < samples.size(); i += channels) {
                if constexpr (std::is_same_v<T, float>) {
                    if (samples[i] < 1.0f) return true;
                } else {
                    if (samples[i] != static_cast<T>(sample_max<T>())) return true;
                }
            }
            return false;
        },
        picture.samples);
}

}  // namespace nuvra::input::image
