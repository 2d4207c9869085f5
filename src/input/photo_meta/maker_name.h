// The camera maker as the photo information shows it: the maker's name without the company words
// that follow it. Pure function; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace nuvra::input::photo_meta {

// The words of a camera maker's name to show: those before the first company word ("Inc.",
// "Corporation", "Imaging", ...), compared in lower case. "Nikon Corporation" gives "Nikon".
std::vector<std::string_view> short_maker_name(std::string_view maker);

}  // namespace nuvra::input::photo_meta
