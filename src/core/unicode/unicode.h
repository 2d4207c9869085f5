// Unicode case mapping (the full, language-independent lower-case mapping, which may turn one
// character into up to three: U+0130 becomes "i" and U+0307) and bidi levels. Pure functions;
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::unicode {

struct LowerChars {
    std::array<char32_t, 3> chars{};
    std::uint8_t count = 0;
    std::u32string_view view() const { return {chars.data(), count}; }
};

// The full lower-case mapping of one code point; ASCII without a library call.
LowerChars lower_case_full(char32_t code_point);

// A UTF-8 text lower-cased by the full mapping; invalid sequences become U+FFFD first.
std::string to_lower_full(std::string_view text);

// The bidi embedding level of each code point of a paragraph (base direction from its first
// strong character; odd: right to left), from FriBidi; all 0 for text without right-to-left
// characters, or when FriBidi fails.
std::vector<std::uint8_t> bidi_levels(std::span<const char32_t> paragraph);

}  // namespace nuvra::unicode
