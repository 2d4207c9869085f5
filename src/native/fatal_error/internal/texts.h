// User-facing texts of the failure path and the stalled-start notice, in the UI language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace nuvra::native::fatal_error::internal {

std::string text(std::string_view key);
// The text with each "{name}" replaced by its value.
std::string text_with(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string_view>> args);
// "fatal.outro" or "fatal.outroCopy" with the support address.
std::string copy_hint(std::string_view key);

}  // namespace nuvra::native::fatal_error::internal
