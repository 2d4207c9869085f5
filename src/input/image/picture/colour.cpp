#include "input/image/picture/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "color/matrices.h"
#include "core/byte_order.h"

namespace nuvra::input::image {
namespace {

using bytes::be16;
using bytes::be32;

double s15_fixed16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(be32(bytes, at)) / 65536.0;
}

bool signature_is(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view signature) {
    return std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Tag {
    std::array<char, 4> signature;
    std::span<const std::uint8_t> data;
};

struct KnownPrimaries {
    std::uint8_t code;
    color::Chromaticity red, green, blue;
};

// In the order they are tried; the white point is not compared, so DCI-P3 colorants are found
// as Display P3 first.
constexpr std::array<KnownPrimaries, 7> kKnownPrimaries{{
    {colour_code::kPrimariesBt709, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},
    {colour_code::kPrimariesBt470bg, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}},
    {colour_code::kPrimariesSmpte170m, {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}},
    {colour_code::kPrimariesSmpte432, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}},
    {colour_code::kPrimariesSmpte431, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}},
    {colour_code::kPrimariesAdobeRgb, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}},
    {colour_code::kPrimariesBt2020, {0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}},
}};

std::optional<color::Vec3> colorant(const std::vector<Tag>& tags, std::string_view signature) {
    for (const Tag& tag : tags) {
        if (std::string_view(tag.signature.data(), 4) != signature) continue;
        if (tag.data.size() < 20 || !signature_is(tag.data, 0, "XYZ ")) return std::nullopt;
        return color::Vec3{s15_fixed16(tag.data, 8), s15_fixed16(tag.data, 12), s15_fixed16(tag.data, 16)};
    }
    return std::nullopt;
}

std::optional<color::Chromaticity> chromaticity(const color::Vec3& xyz) {
    const double sum = xyz[0] + xyz[1] + xyz[2];
    if (!(std::abs(sum) > 1e-9)) return std::nullopt;
    return color::Chromaticity{xyz[0] / sum, xyz[1] / sum};
}

std::optional<std::uint8_t> red_curve_transfer(const std::vector<Tag>& tags) {
    for (const Tag& tag : tags) {
        if (std::string_view(tag.signature.data(), 4) != "rTRC") continue;
        if (tag.data.size() < 4) return std::nullopt;
        double gamma = 0;
        if (signature_is(tag.data, 0, "curv")) {
            if (tag.data.size() < 14 || be32(tag.data, 8) != 1) return std::nullopt;
            gamma = be16(tag.data, 12) / 256.0;
        } else if (signature_is(tag.data, 0, "para")) {
            if (tag.data.size() < 16) return std::nullopt;
            const std::uint16_t function = be16(tag.data, 8);
            if (function == 3 || function == 4) return colour_code::kTransferSrgb;
            if (function != 0) return std::nullopt;
            gamma = s15_fixed16(tag.data, 12);
        } else {
            return std::nullopt;
        }
        if (gamma >= 2.1 && gamma <= 2.3) return colour_code::kTransferGamma22;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

ColourDescription default_still_colour() {
    ColourDescription colour;
    colour.matrix = colour_code::kMatrixBt709;
    colour.primaries = colour_code::kPrimariesBt709;
    colour.transfer = colour_code::kTransferSrgb;
    colour.is_full_range = true;
    colour.gamut_scale = 1.0f;
    return colour;
}

double linearise(std::uint8_t transfer, double x) {
    switch (transfer) {
        case colour_code::kTransferBt709:
        case colour_code::kTransferSrgb: return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        case colour_code::kTransferGamma22: return std::pow(x, 2.2);
        case colour_code::kTransferPq: {
            const double v = std::pow(std::min(x, 1.0), 0.012683313515655966);
            const double d = 18.8515625 - 18.6875 * v;
            const double nits = d <= 0 ? 10000.0 : std::pow(std::max(v - 0.8359375, 0.0) / d, 6.277394636015326) * 10000.0;
            return nits / 100.0;
        }
        case colour_code::kTransferHlg:
            return x <= 0.5 ? x * x / 3.0 : (std::exp((x - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
        default: return x;
    }
}

std::optional<ColourDescription> icc_colour_description(std::span<const std::uint8_t> profile) {
    if (profile.size() < 4) return std::nullopt;
    const std::size_t length = std::min<std::size_t>(profile.size(), be32(profile, 0));
    if (length < 132) return std::nullopt;
    const std::span<const std::uint8_t> bytes = profile.first(length);
    const std::uint64_t tag_count = be32(bytes, 128);
    if (132 + 12 * tag_count > length) return std::nullopt;
    std::vector<Tag> tags;
    for (std::size_t i = 0; i < tag_count; ++i) {
        const std::size_t entry = 132 + 12 * i;
        const std::uint64_t offset = be32(bytes, entry + 4);
        const std::uint64_t size = be32(bytes, entry + 8);
        if (offset + size > length) continue;
        Tag tag{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(entry), 4, tag.signature.begin());
        tag.data = bytes.subspan(offset, size);
        tags.push_back(tag);
    }
    if (!signature_is(bytes, 16, "RGB ")) return std::nullopt;
    const auto red = colorant(tags, "rXYZ");
    const auto green = colorant(tags, "gXYZ");
    const auto blue = colorant(tags, "bXYZ");
    if (!red || !green || !blue) return std::nullopt;
    const color::Vec3 white_xyz{(*red)[0] + (*green)[0] + (*blue)[0], (*red)[1] + (*green)[1] + (*blue)[1],
                                (*red)[2] + (*green)[2] + (*blue)[2]};
    const auto white = chromaticity(white_xyz);
    if (!white) return std::nullopt;
    const auto adapt = color::bradford_adaptation(*white, {0.3127, 0.329});
    if (!adapt) return std::nullopt;
    std::array<color::Chromaticity, 3> adapted{};
    const std::array<color::Vec3, 3> colorants{*red, *green, *blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto xy = chromaticity(color::multiply(*adapt, colorants[i]));
        if (!xy) return std::nullopt;
        adapted[i] = *xy;
    }
    const auto near = [](const color::Chromaticity& a, const color::Chromaticity& b) {
        return std::abs(a.x - b.x) < 0.001 && std::abs(a.y - b.y) < 0.001;
    };
    std::optional<std::uint8_t> primaries;
    for (const KnownPrimaries& known : kKnownPrimaries) {
        if (near(adapted[0], known.red) && near(adapted[1], known.green) && near(adapted[2], known.blue)) {
            primaries = known.code;
            break;
        }
    }
    if (!primaries) return std::nullopt;
    const auto transfer = red_curve_transfer(tags);
    if (!transfer) return std::nullopt;
    ColourDescription colour = default_still_colour();
    colour.primaries = *primaries;
    colour.transfer = *transfer;
    return colour;
}

bool exr_channel_filter(bool colour_only, std::string_view name) {
    if (colour_only) return name == "R" || name == "G" || name == "B" || name == "Y";
    return name != "A";
}

}  // namespace nuvra::input::image
