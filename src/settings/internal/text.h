// Text checks on UTF-8 settings values. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::settings::internal {

// True when the text is empty or holds only white space (Unicode White_Space, not just ASCII).
bool is_blank(std::string_view utf8);

}  // namespace nuvra::settings::internal
