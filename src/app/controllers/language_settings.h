// The language settings as the running state uses them: a stored tag either names one of the
// interface languages with a string table, or makes no choice (the system's language for the
// interface, no preferred track otherwise). Pure functions; any thread may call them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nuvra::app::controllers {

// The tags of the languages with built-in string tables.
inline constexpr std::array<std::string_view, 9> kLanguageTags = {"en",      "de",      "fr", "es", "pt",
                                                                   "zh-Hans", "zh-Hant", "ko", "ja"};

// The position in kLanguageTags of `stored_tag`, matched exactly and case-sensitively; nullopt
// ("auto", "", "ZH-HANS" and every other text) means no choice. Used for `language_tag`,
// `preferred_audio_language` and `preferred_subtitle_language`.
std::optional<std::size_t> language_choice(std::string_view stored_tag);

}  // namespace nuvra::app::controllers
