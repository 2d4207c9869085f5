#include "detection/insta360/lens_profile.h"

#include <charconv>
#include <cmath>
#include <string>

#include "logging/logging.h"

namespace nuvra::detection::insta360 {
namespace {

using Tokens = std::vector<std::string_view>;

constexpr std::uint32_t circle_layout_limit = 65536;

std::string_view trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

Tokens split_tokens(std::string_view text) {
    Tokens tokens;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('_', start);
        tokens.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return tokens;
        start = end + 1;
    }
}

// Decimal digits with an optional leading '+'.
std::optional<std::uint32_t> read_uint(std::string_view token) {
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> read_float(std::string_view token) {
    if (token.starts_with('+') && token.size() > 1 && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || error != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<FisheyeRig> circle_layout(const Tokens& tokens, std::uint32_t lens_count) {
    if (tokens.size() < 6 * lens_count + 4) return std::nullopt;
    FisheyeRig rig;
    for (std::uint32_t i = 0; i < lens_count; ++i) {
        std::array<float, 6> v{};
        for (std::size_t k = 0; k < 6; ++k) {
            const auto value = read_float<float>(tokens[1 + 6 * i + k]);
            if (!value) return std::nullopt;
            v[k] = *value;
        }
        if (!(v[0] > 0)) return std::nullopt;
        rig.lenses.push_back({CircleLens{v[0]}, v[1], v[2], v[3], v[4], v[5]});
    }
    const auto width = read_uint(tokens[6 * lens_count + 1]);
    const auto height = read_uint(tokens[6 * lens_count + 2]);
    const auto lens_type = read_uint(tokens[6 * lens_count + 3]);
    if (!width || !height || !lens_type || *width == 0 || *height == 0) return std::nullopt;
    rig.raw_width = *width;
    rig.raw_height = *height;
    rig.lens_type = *lens_type & 0xFF;
    return rig;
}

struct UnifiedGroup {
    FisheyeLens lens;
    std::uint32_t raw_width, raw_height, lens_type;
};

std::optional<UnifiedGroup> unified_group(const Tokens& tokens, std::size_t first, std::size_t coefficients) {
    std::vector<double> f(coefficients);
    for (std::size_t k = 0; k < coefficients; ++k) {
        const auto value = read_float<double>(tokens[first + k]);
        if (!value) return std::nullopt;
        f[k] = *value;
    }
    const auto width = read_uint(tokens[first + coefficients]);
    const auto height = read_uint(tokens[first + coefficients + 1]);
    const auto lens_type = read_uint(tokens[first + coefficients + 2]);
    if (!width || !height || !lens_type || *width == 0 || *height == 0) return std::nullopt;
    if (!(f[0] >= 0) || !(f[1] > 0) || !(f[2] > 0)) return std::nullopt;
    UnifiedLens unified{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], {f[8], f[9], f[10]}, {}, *lens_type};
    if (coefficients == 16) {
        unified.distortion = BrownDistortion{{f[11], f[12], f[13]}, {f[14], f[15]}};
    } else {
        RadtanProDistortion radtan;
        std::copy(f.begin() + 11, f.begin() + 24, radtan.d.begin());
        unified.distortion = radtan;
    }
    const FisheyeLens lens{unified, static_cast<float>(f[3]), static_cast<float>(f[4]), static_cast<float>(f[5]),
                           static_cast<float>(f[6]), static_cast<float>(f[7])};
    return UnifiedGroup{lens, *width, *height, *lens_type};
}

std::optional<FisheyeRig> unified_layout(const Tokens& tokens, std::uint32_t lens_count, std::uint32_t layout) {
    const std::size_t coefficients = (layout >> 16) == 3 ? 16 : 24;
    if (tokens.size() != lens_count * (coefficients + 3) + 2) return std::nullopt;
    std::vector<UnifiedGroup> groups;
    for (std::uint32_t i = 0; i < lens_count; ++i) {
        auto group = unified_group(tokens, 1 + i * (coefficients + 3), coefficients);
        if (!group) return std::nullopt;
        if (!groups.empty() && (group->raw_width != groups[0].raw_width || group->raw_height != groups[0].raw_height))
            return std::nullopt;
        groups.push_back(std::move(*group));
    }
    if (((layout >> 8) & 0xFF) == 5 && lens_count == 2) {
        NUVRA_LOG_WARN("nuvra::detection::insta360", "insta360: the stated lens model mirrors lens 0, which is not projected");
        return std::nullopt;
    }
    FisheyeRig rig;
    rig.raw_width = groups[0].raw_width;
    rig.raw_height = groups[0].raw_height;
    rig.lens_type = groups[0].lens_type;
    for (const UnifiedGroup& g : groups) {
        if (g.lens_type != rig.lens_type) return std::nullopt;
        rig.lenses.push_back(g.lens);
    }
    return rig;
}

}  // namespace

std::optional<FisheyeRig> insta360_lens_profile(std::string_view text) {
    const Tokens tokens = split_tokens(trim(text));
    const auto lens_count = read_uint(tokens.front());
    const auto layout = read_uint(tokens.back());
    if (!lens_count || !layout || *lens_count < 1 || *lens_count > 8) return std::nullopt;
    if (*layout < circle_layout_limit) return circle_layout(tokens, *lens_count);
    if ((*layout >> 16) == 3 || (*layout >> 16) == 6) return unified_layout(tokens, *lens_count, *layout);
    return std::nullopt;
}

}  // namespace nuvra::detection::insta360
