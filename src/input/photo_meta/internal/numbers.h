// Number forms shared by the EXIF and XMP readers of photo facts.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvra::input::photo_meta::internal {

// A decimal integer with an optional "+" or "-" that fits 64 bits; a sign alone is no number.
inline std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace nuvra::input::photo_meta::internal
