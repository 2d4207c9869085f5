// Small readers for the one-value text files of /proc, /sys and /etc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::platform::sysinfo::internal {

// The whole file when it exists and is at most 1 MiB.
std::optional<std::string> read_small_file(const std::filesystem::path& file);
// A decimal number with nothing else around it.
std::optional<std::uint64_t> parse_uint(std::string_view text);

}  // namespace nuvra::platform::sysinfo::internal
