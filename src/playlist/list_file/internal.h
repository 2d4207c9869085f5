// Text helpers shared by the list readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nuvra::playlist::list_file::internal {

// Lines cut at every CR and every LF, each trimmed of Unicode white space.
std::vector<std::string_view> trimmed_lines(std::string_view text);
// Lines cut at LF (a CR before it dropped), each trimmed of Unicode white space.
std::vector<std::string_view> lf_lines(std::string_view text);
// An optional "+" and decimal digits whose value is at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
// The trimmed text, or nothing when it is empty.
std::optional<std::string> trimmed_text(std::string_view text);

}  // namespace nuvra::playlist::list_file::internal
