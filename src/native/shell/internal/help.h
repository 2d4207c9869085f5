// F1: the maker's help page ("/help" on the web site this build names) in the desktop's browser.
// Main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::native::shell::internal {

// The help page of a site address: "<site>/help" for an https:// address without a query or
// fragment; nothing for any other text (an empty one included).
std::optional<std::string> help_page_url(std::string_view site);

// Opens the help page of the build's site with xdg-open (an argument list, no shell); logs why
// when there is none or it cannot start.
void open_help_page();

}  // namespace nuvra::native::shell::internal
