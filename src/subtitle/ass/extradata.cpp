// Depth tracks kept in a script's Aegisub extradata: the two value encodings and the keyframe
// list syntax "time=depth[~easing];...".
#include <cmath>

#include "core/ascii.h"
#include "core/utf8.h"
#include "subtitle/ass/ass.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::ass {
namespace {

// An unsigned 8-bit hexadecimal parse of two characters, which also takes a leading "+".
std::optional<std::uint8_t> hex_byte(char a, char b) {
    if (a == '+') {
        const int v = ascii::hex_digit(b);
        return v < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(v));
    }
    const int hi = ascii::hex_digit(a), lo = ascii::hex_digit(b);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::optional<KeyframeEasing> parse_easing(std::string_view t) {
    if (t == "h") return KeyframeEasing{KeyframeEasing::Kind::Hold};
    if (t == "l") return KeyframeEasing{KeyframeEasing::Kind::Linear};
    if (!t.starts_with('s')) return std::nullopt;
    const auto parts = text::split(t.substr(1), '/');
    if (parts.size() != 4) return std::nullopt;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        const auto f = text::parse_f32(utf8::trim(parts[static_cast<std::size_t>(i)]));
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    if (!(v[0] >= 0 && v[0] <= 1 && v[2] >= 0 && v[2] <= 1)) return std::nullopt;
    return KeyframeEasing{KeyframeEasing::Kind::CubicBezier, v[0], v[1], v[2], v[3]};
}

}  // namespace

std::string decode_inline_extradata(std::string_view t) {
    std::string bytes;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '#' && i + 2 < t.size()) {
            if (const auto b = hex_byte(t[i + 1], t[i + 2])) {
                bytes += static_cast<char>(*b);
                i += 2;
                continue;
            }
        }
        bytes += t[i];
    }
    return utf8::sanitize(bytes);
}

std::vector<std::uint8_t> uudecode_extradata(std::string_view t) {
    std::vector<std::uint8_t> out;
    std::uint8_t v[4];
    std::size_t n = 0;
    const auto flush = [&](std::size_t count) {
        if (count >= 2) out.push_back(static_cast<std::uint8_t>(v[0] << 2 | v[1] >> 4));
        if (count >= 3) out.push_back(static_cast<std::uint8_t>(v[1] << 4 | v[2] >> 2));
        if (count >= 4) out.push_back(static_cast<std::uint8_t>(v[2] << 6 | v[3]));
    };
    for (char c : t) {
        v[n++] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - 33) & 63;
        if (n == 4) {
            flush(4);
            n = 0;
        }
    }
    flush(n);
    return out;
}

std::optional<ScalarKeyframe> next_depth_keyframe(std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto time = text::parse_i64(utf8::trim(piece.substr(0, eq)));
    if (!time) return std::nullopt;
    const std::string_view after = piece.substr(eq + 1);
    const std::size_t tilde = after.find('~');
    const auto depth = text::parse_f32(utf8::trim(after.substr(0, tilde)));
    if (!depth || !std::isfinite(*depth)) return std::nullopt;
    const std::string_view easing_text = tilde == std::string_view::npos ? "l" : utf8::trim(after.substr(tilde + 1));
    const auto easing = parse_easing(easing_text);
    if (!easing) return std::nullopt;
    return ScalarKeyframe{MediaTime(*time), *easing, *depth};
}

ScalarTrack parse_depth_track(std::string_view t) {
    if (t.find('=') == std::string_view::npos) {
        const auto v = text::parse_f32(utf8::trim(t));
        if (!v || !std::isfinite(*v)) return nullptr;
        return make_scalar_track({ScalarKeyframe{MediaTime::zero(), KeyframeEasing{KeyframeEasing::Kind::Hold}, *v}});
    }
    std::vector<ScalarKeyframe> keys;
    for (std::string_view piece : text::split(t, ';')) {
        const auto key = next_depth_keyframe(piece);
        if (!key) return nullptr;
        keys.push_back(*key);
    }
    return make_scalar_track(std::move(keys));
}

}  // namespace nuvra::subtitle::ass
