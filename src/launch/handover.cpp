#include "launch/handover.h"

#include <string>

#include "core/utf8.h"

namespace nuvra::launch {
namespace {

void put_unit(std::vector<std::uint8_t>& out, std::uint16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Appends `text` (valid UTF-8) as UTF-16LE code units.
void append_utf16(std::vector<std::uint8_t>& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        char32_t cp;
        if (byte(0) < 0x80) {
            cp = byte(0);
            i += 1;
        } else if (byte(0) < 0xE0) {
            cp = (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
            i += 2;
        } else if (byte(0) < 0xF0) {
            cp = (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            i += 3;
        } else {
            cp = (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                 (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
            i += 4;
        }
        if (cp < 0x10000) {
            put_unit(out, static_cast<std::uint16_t>(cp));
        } else {
            cp -= 0x10000;
            put_unit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put_unit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
}

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::vector<std::uint8_t> encode_handover(const LaunchRequest& request) {
    std::vector<std::uint8_t> out;
    if (request.is_empty()) return out;
    bool first = true;
    for (const std::string& arg : launch_request_to_args(request)) {
        if (!first) put_unit(out, 0);
        first = false;
        // Arguments are bytes on Linux; ones that are not UTF-8 travel with U+FFFD in place.
        append_utf16(out, utf8::sanitize(arg));
    }
    return out;
}

std::optional<LaunchRequest> decode_handover(std::uint64_t tag, std::span<const std::uint8_t> data) {
    if (tag != kHandoverTag || data.size() <= 1) return std::nullopt;
    const std::size_t unit_count = data.size() / 2;
    const auto unit = [&](std::size_t k) {
        return static_cast<std::uint16_t>(data[2 * k] | (data[2 * k + 1] << 8));
    };
    std::vector<std::string> pieces(1);
    for (std::size_t k = 0; k < unit_count; ++k) {
        const std::uint16_t u = unit(k);
        if (u == 0) {
            pieces.emplace_back();
        } else if (is_high_surrogate(u) && k + 1 < unit_count && is_low_surrogate(unit(k + 1))) {
            utf8::append(pieces.back(), 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            utf8::append(pieces.back(), 0xFFFD);
        } else {
            utf8::append(pieces.back(), u);
        }
    }
    return parse_launch_request(std::move(pieces));
}

}  // namespace nuvra::launch
