// Text checks on UTF-8 settings values. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace nuvra::settings::internal {

// True when the text is empty or holds only white space (Unicode White_Space, not just ASCII).
using utf8::is_blank;

// The address without the user information of its authority ("user:password@") and without the
// query and fragment parameters whose names mark them as secrets (token, key, password,
// signature, session and the like). Text without "://" comes back unchanged.
std::string strip_url_secrets(std::string_view address);

}  // namespace nuvra::settings::internal
