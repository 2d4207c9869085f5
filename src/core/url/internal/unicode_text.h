// Small Unicode helpers for text that users type or links carry (UTF-8 in std::string).
// Internal to the stream-address code; pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace nuvra::url::internal {

// Decodes the code point at text[index] and advances `index` past it. A byte that does not start
// a valid sequence reads as U+FFFD and advances by one, so callers never loop forever.
char32_t next_code_point(std::string_view text, std::size_t& index);

// White space by the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// Control characters U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);

// `text` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace nuvra::url::internal
