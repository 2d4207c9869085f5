#include "input/image/stereo_pair/stereo_pair.h"

#include <algorithm>
#include <string>

#include "input/image/bit_depth/sample_depth.h"
#include "input/image/decoder/decoder.h"
#include "input/image/picture/orientation.h"
#include "input/image/still/keep_original.h"

namespace nuvra::input::image {
namespace {

bool is_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_word(std::string_view stem, std::string_view word) {
    if (stem.size() < word.size() + 1 || !is_separator(stem[stem.size() - word.size() - 1])) return false;
    const auto tail = stem.substr(stem.size() - word.size());
    return std::equal(tail.begin(), tail.end(), word.begin(), [](char a, char b) { return lower(a) == b; });
}

// The counterpart token written in the letter case of `token`.
std::string counterpart_token(std::string_view token, Eye eye) {
    const bool one_letter = token.size() == 1;
    std::string other = eye == Eye::Left ? (one_letter ? "r" : "right") : (one_letter ? "l" : "left");
    const bool all_upper = std::all_of(token.begin(), token.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (all_upper) {
        for (char& c : other) c = static_cast<char>(c - 'a' + 'A');
    } else if (token.front() >= 'A' && token.front() <= 'Z') {
        other.front() = static_cast<char>(other.front() - 'a' + 'A');
    }
    return other;
}

// A view decoded whole, turned upright, as 8-bit RGBA.
ImageResult<WholePicture> upright_rgba_view(std::span<const std::uint8_t> bytes, std::string_view label) {
    auto whole = decode_picture_whole(bytes, label);
    if (!whole) return std::unexpected(whole.error());
    const auto orientation = picture_orientation(bytes, whole->orientation);
    whole->picture = convert_picture(orient_picture(std::move(whole->picture), orientation), SourceLayout::Rgba8);
    whole->orientation = 0;
    return whole;
}

}  // namespace

std::optional<EyeSuffix> stereo_pair_eye_from_name(std::string_view stem) {
    if (stem.empty()) return std::nullopt;
    if (stem.size() >= 5 && ends_with_word(stem, "left")) return EyeSuffix{stem.substr(0, stem.size() - 4), stem.substr(stem.size() - 4), Eye::Left};
    if (stem.size() >= 6 && ends_with_word(stem, "right")) return EyeSuffix{stem.substr(0, stem.size() - 5), stem.substr(stem.size() - 5), Eye::Right};
    if (ends_with_word(stem, "l")) return EyeSuffix{stem.substr(0, stem.size() - 1), stem.substr(stem.size() - 1), Eye::Left};
    if (ends_with_word(stem, "r")) return EyeSuffix{stem.substr(0, stem.size() - 1), stem.substr(stem.size() - 1), Eye::Right};
    return std::nullopt;
}

std::optional<PairPartner> stereo_pair_partner(const std::filesystem::path& picked) {
    const std::string stem = picked.stem().string();
    const auto eye = stereo_pair_eye_from_name(stem);
    if (!eye) return std::nullopt;
    std::string name = std::string(eye->stem) + counterpart_token(eye->suffix, eye->eye);
    name += picked.extension().string();
    return PairPartner{picked.parent_path() / name, eye->eye};
}

ImageResult<DecodedStill> decode_stereo_pair(std::span<const std::uint8_t> main_bytes,
                                             std::span<const std::uint8_t> second_bytes, bool second_is_left,
                                             std::uint32_t fit_limit, bool strict) {
    auto main_header = read_picture_header(main_bytes, "main decode");
    if (!main_header) return std::unexpected(main_header.error());
    auto second_header = read_picture_header(second_bytes, "second decode");
    if (!second_header) return std::unexpected(second_header.error());
    auto main_view = upright_rgba_view(main_bytes, "main decode");
    if (!main_view) return std::unexpected(main_view.error());
    auto second_view = upright_rgba_view(second_bytes, "second decode");
    if (!second_view) return std::unexpected(second_view.error());
    auto still = keep_original(std::move(main_view->picture), std::move(second_view->picture), second_is_left, fit_limit,
                               strict, main_header->colour);
    if (still) still->source_bit_depth = probe_sample_format(main_bytes);
    return still;
}

}  // namespace nuvra::input::image
