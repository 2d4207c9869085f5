// UTF-8 shared by every reader of outside text: validation, decoding next to encoding, Unicode
// white space and UTF-16 conversion. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvra::utf8 {

bool is_valid(std::string_view bytes);

// Invalid sequences become U+FFFD, one per offending byte; valid text comes back unchanged.
std::string sanitize(std::string_view bytes);

// Appends the UTF-8 form of `code_point`; surrogates and values past U+10FFFF become U+FFFD.
void append(std::string& out, char32_t code_point);

// Decodes the code point at text[index] and advances `index` past it. A byte that does not start
// a valid sequence (overlong, surrogate, past U+10FFFF, cut short) reads as U+FFFD and advances by
// one, so that a loop over a text always ends and sees what `sanitize` would keep.
char32_t next_code_point(std::string_view text, std::size_t& index);

// Removes one leading byte-order mark (EF BB BF), if present.
std::string_view strip_bom(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);
// Control characters U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t code_point) {
    return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}
// `text` without Unicode white space at either end (or at one end).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// True when the text is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

// UTF-16 code units of `text`; invalid sequences become U+FFFD as `next_code_point` reads them.
std::u16string to_utf16(std::string_view text);
// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view units);

// The same conversions for byte strings that need not be UTF-8 (Linux file names): a byte that
// does not start a valid sequence (always 0x80..0xFF) travels as the lone surrogate U+DC80..U+DCFF,
// which valid text can never produce, and comes back as that byte. Valid text converts exactly as
// above; other unpaired surrogates still become U+FFFD.
std::u16string to_utf16_keeping_bytes(std::string_view bytes);
std::string from_utf16_keeping_bytes(std::u16string_view units);

}  // namespace nuvra::utf8
