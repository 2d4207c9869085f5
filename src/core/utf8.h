// UTF-8 checks shared by every reader of outside text. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::utf8 {

bool is_valid(std::string_view bytes);

// Invalid sequences become U+FFFD, one per offending byte; valid text comes back unchanged.
std::string sanitize(std::string_view bytes);

// Appends the UTF-8 form of `code_point`; surrogates and values past U+10FFFF become U+FFFD.
void append(std::string& out, char32_t code_point);

// Removes one leading byte-order mark (EF BB BF), if present.
std::string_view strip_bom(std::string_view text);

}  // namespace nuvra::utf8
