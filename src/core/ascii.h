// ASCII-only text helpers for keys, switches, schemes, extensions and other machine words, where
// a locale must not change the answer (std::tolower and std::isspace depend on it). Pure
// functions; any thread. Unicode white space is utf8::trim's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::ascii {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string to_lower(std::string_view text);

// Comparisons that ignore the case of ASCII letters only.
bool iequals(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);
bool ends_with_nocase(std::string_view text, std::string_view suffix);

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// `text` without ASCII white space at either end.
std::string_view trim(std::string_view text);

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// True for a non-empty text of the digits 0-9 only.
bool is_digits(std::string_view text);
// The value of a hexadecimal digit, or -1.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The extension of a path's last component with ASCII letters lowered ("Clip.MKV" -> "mkv"): none
// when the path ends in a separator or "..", has no dot in its last component, or that dot is its
// first character (".profile"); empty for a name ending in a dot; none when the extension is not
// valid UTF-8. Every extension list of the program compares against this one rule.
std::optional<std::string> lowercase_extension(std::string_view path);

}  // namespace nuvra::ascii
