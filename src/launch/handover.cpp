#include "launch/handover.h"

#include <algorithm>
#include <string>

#include "core/utf8.h"

namespace nuvra::launch {
namespace {

void put_unit(std::vector<std::uint8_t>& out, std::uint16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::vector<std::uint8_t> encode_handover(const LaunchRequest& request) {
    std::vector<std::uint8_t> out;
    if (request.is_empty()) return out;
    bool first = true;
    for (const std::string& arg : launch_request_to_args(request)) {
        if (!first) put_unit(out, 0);
        first = false;
        // Arguments are bytes on Linux: a byte that is not part of UTF-8 travels as a lone
        // surrogate, so that the running instance opens the very file this start was given.
        for (char16_t unit : utf8::to_utf16_keeping_bytes(arg)) put_unit(out, unit);
    }
    return out;
}

std::optional<LaunchRequest> decode_handover(std::uint64_t tag, std::span<const std::uint8_t> data) {
    if (tag != kHandoverTag || data.size() <= 1) return std::nullopt;
    std::u16string units(data.size() / 2, u'\0');  // an odd last byte is ignored
    for (std::size_t k = 0; k < units.size(); ++k)
        units[k] = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
    // Pieces are separated by U+0000; a surrogate never pairs across a separator.
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t end = std::min(units.find(u'\0', from), units.size());
        pieces.push_back(utf8::from_utf16_keeping_bytes(std::u16string_view(units).substr(from, end - from)));
        if (end == units.size()) break;
        from = end + 1;
    }
    return parse_launch_request(std::move(pieces));
}

}  // namespace nuvra::launch
