// The language table, the choice of the UI language and digit grouping.
#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "core/ascii.h"
#include "i18n/i18n.h"

namespace nuvra::i18n {
namespace {

constexpr std::array<LanguageInfo, kLanguageCount> kLanguages = {{
    {"en", "English", ",", 4},
    {"de", "German", ".", 4},
    {"fr", "French", "\u202F", 4},  // narrow no-break space
    {"es", "Spanish", ".", 5},
    {"pt", "Portuguese", ".", 4},
    {"zh-Hans", "Chinese (simplified)", ",", 4},
    {"zh-Hant", "Chinese (traditional)", ",", 4},
    {"ko", "Korean", ",", 4},
    {"ja", "Japanese", ",", 4},
}};

// Written by start-up and the settings, read by every lookup; a lookup sees the old or new value.
std::atomic<std::uint8_t> g_ui_language{kEnglish};
thread_local std::uint8_t t_language_override = kNoLanguageOverride;

std::vector<std::string_view> split_locale_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '-' || name[i] == '_') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::uint8_t chinese_variant(std::string_view name) {
    if (name.find("hant") != std::string_view::npos) return kChineseTraditional;
    const auto parts = split_locale_parts(name);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part == "tw" || part == "hk" || part == "mo" || part == "hant") return kChineseTraditional;
    }
    return kChineseSimplified;
}

}  // namespace

const LanguageInfo& language_info(std::uint8_t language) {
    return kLanguages[language < kLanguageCount ? language : kEnglish];
}

std::optional<std::uint8_t> language_for_tag(std::string_view tag) {
    for (std::uint8_t i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i].tag == tag) return i;
    return std::nullopt;
}

namespace detail {

std::uint8_t language_for_locale_name(std::string_view locale_name) {
    // POSIX names carry a code set and a modifier ("zh_TW.UTF-8@radical"); only the language and
    // region parts decide.
    const std::string name = ascii::to_lower(locale_name.substr(0, locale_name.find_first_of(".@")));
    if (name == "zh" || name.starts_with("zh-") || name.starts_with("zh_")) return chinese_variant(name);
    const std::string_view language = std::string_view(name).substr(0, name.find_first_of("-_"));
    static constexpr std::pair<std::string_view, std::uint8_t> kPrimary[] = {
        {"en", kEnglish}, {"de", kGerman},  {"fr", kFrench},   {"es", kSpanish},
        {"pt", kPortuguese}, {"ko", kKorean}, {"ja", kJapanese},
    };
    for (const auto& [code, index] : kPrimary)
        if (language == code) return index;
    return kEnglish;
}

}  // namespace detail

std::uint8_t select_ui_language() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] != '\0') return detail::language_for_locale_name(value);
    }
    return kEnglish;
}

std::uint8_t language_for_setting(std::string_view language_tag) {
    if (auto language = language_for_tag(language_tag)) return *language;
    return select_ui_language();
}

std::string_view language_setting_code(std::uint8_t setting) {
    if (setting < 1 || setting > kLanguageCount) return "auto";
    return language_info(static_cast<std::uint8_t>(setting - 1)).tag;
}

std::string_view preferred_language_code(std::uint8_t setting) {
    const std::string_view code = language_setting_code(setting);
    if (code != "auto") return code;
    return language_info(select_ui_language()).tag;
}

std::uint8_t ui_language() { return g_ui_language.load(std::memory_order_relaxed); }
void set_ui_language(std::uint8_t language) { g_ui_language.store(language, std::memory_order_relaxed); }

std::uint8_t ui_language_override() { return t_language_override; }
void set_ui_language_override(std::uint8_t language) { t_language_override = language; }

ScopedLanguageOverride::ScopedLanguageOverride(std::uint8_t language) : previous_(t_language_override) {
    t_language_override = language;
}
ScopedLanguageOverride::~ScopedLanguageOverride() { t_language_override = previous_; }

std::uint8_t effective_language() {
    const std::uint8_t language = t_language_override != kNoLanguageOverride ? t_language_override : ui_language();
    return language < kLanguageCount ? language : kEnglish;
}

std::string format_count(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    const LanguageInfo& language = language_info(effective_language());
    if (digits.size() < language.grouping_min_digits) return digits;
    std::string out;
    const std::size_t first_group = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first_group);
    for (std::size_t i = first_group; i < digits.size(); i += 3) {
        out.append(language.digit_separator);
        out.append(digits, i, 3);
    }
    return out;
}

}  // namespace nuvra::i18n
