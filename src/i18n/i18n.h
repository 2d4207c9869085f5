// UI languages and translation lookup: the nine built-in string tables, the choice of the UI
// language, `tr` with its fallbacks (current language, then English, then the key itself), named
// placeholders and digit grouping. Depends on core only. Every function may be called from any
// thread at any time; the tables are built once, on the first lookup, and never change.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::i18n {

// A language is passed around as its index; any value above 8 counts as English.
inline constexpr std::uint8_t kEnglish = 0;
inline constexpr std::uint8_t kGerman = 1;
inline constexpr std::uint8_t kFrench = 2;
inline constexpr std::uint8_t kSpanish = 3;
inline constexpr std::uint8_t kPortuguese = 4;
inline constexpr std::uint8_t kChineseSimplified = 5;
inline constexpr std::uint8_t kChineseTraditional = 6;
inline constexpr std::uint8_t kKorean = 7;
inline constexpr std::uint8_t kJapanese = 8;
inline constexpr std::uint8_t kLanguageCount = 9;
// `ui_language_override` value meaning "no override on this thread".
inline constexpr std::uint8_t kNoLanguageOverride = 255;

struct LanguageInfo {
    std::string_view tag;              // the setting `language_tag` ("en", "zh-Hans", ...)
    std::string_view name;             // English name, for logs
    std::string_view digit_separator;  // UTF-8, put between groups of three digits
    std::uint8_t grouping_min_digits;  // numbers with fewer digits are not grouped
};

// The row of `language`; English for any index above 8.
const LanguageInfo& language_info(std::uint8_t language);

// The index of a tag, compared exactly (case included); absent for "auto" or an unknown tag.
std::optional<std::uint8_t> language_for_tag(std::string_view tag);

// The language the system locale asks for (LC_ALL, then LC_MESSAGES, then LANG; the first that
// is set and not empty); English when none is set or the locale is not one of the nine.
std::uint8_t select_ui_language();

// The language the setting `language_tag` asks for: its index for one of the nine tags,
// `select_ui_language` for "auto" or any other text.
std::uint8_t language_for_setting(std::string_view language_tag);

// "en", "de", "fr", "es", "pt", "zh-Hans", "zh-Hant", "ko", "ja" for the language setting bytes
// 1 to 9; "auto" for any other value.
std::string_view language_setting_code(std::uint8_t setting);
// As `language_setting_code`, with "auto" resolved to the language of the system locale.
std::string_view preferred_language_code(std::uint8_t setting);

// The process-wide UI language. Start-up stores `select_ui_language`; applying the settings
// stores `language_for_setting`. A change shows from the next lookup on, on every thread.
std::uint8_t ui_language();
void set_ui_language(std::uint8_t language);

// This thread's override (`kNoLanguageOverride` when none); it wins over `ui_language` for
// lookups made on this thread only.
std::uint8_t ui_language_override();
void set_ui_language_override(std::uint8_t language);

// Sets this thread's override for a scope and restores the previous value afterwards.
class ScopedLanguageOverride {
public:
    explicit ScopedLanguageOverride(std::uint8_t language);
    ~ScopedLanguageOverride();
    ScopedLanguageOverride(const ScopedLanguageOverride&) = delete;
    ScopedLanguageOverride& operator=(const ScopedLanguageOverride&) = delete;

private:
    std::uint8_t previous_;
};

// The override when set, else `ui_language`; clamped to English above 8.
std::uint8_t effective_language();

// A looked-up text: a view into the built-in tables (which live until the process ends) when
// found there, an owned copy otherwise (the key itself, or a text with placeholders filled).
class Text {
public:
    static Text borrowed(std::string_view text) { return Text(text, {}, false); }
    static Text owned(std::string text) { return Text({}, std::move(text), true); }

    std::string_view view() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
    operator std::string_view() const { return view(); }
    std::string str() const& { return std::string(view()); }
    std::string str() && { return is_owned_ ? std::move(owned_) : std::string(borrowed_); }
    bool is_owned() const { return is_owned_; }

    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

private:
    Text(std::string_view borrowed, std::string owned, bool is_owned)
        : borrowed_(borrowed), owned_(std::move(owned)), is_owned_(is_owned) {}
    std::string_view borrowed_;
    std::string owned_;
    bool is_owned_;
};

// One `{name}` value for `tr_with_args`; both views must outlive the call only.
struct Arg {
    std::string_view name;
    std::string_view value;
};

// The key's text in the effective language, else in English, else the key itself.
Text tr(std::string_view key);

// `tr` with every `{name}` that has an argument replaced by its value (the first argument of
// that name wins). Unknown, empty or malformed placeholders and unclosed braces stay as they are;
// values are not scanned again. Borrowed when the text holds no "{".
Text tr_with_args(std::string_view key, std::span<const Arg> args);
inline Text tr_with_args(std::string_view key, std::initializer_list<Arg> args) {
    return tr_with_args(key, std::span<const Arg>(args.begin(), args.size()));
}

// `tr_with_args` with the single argument `bits` ("sourceInfo.bitDepth" and its siblings).
std::string tr_bits(std::string_view key, std::uint8_t bits);

// The number in decimal, grouped by threes with the effective language's separator
// ("1,234", "1.234", "12 345"); Spanish groups only from five digits on.
std::string format_count(std::uint64_t count);

// Placeholder filling on its own, as `tr_with_args` does it after the lookup.
std::string fill_placeholders(std::string_view text, std::span<const Arg> args);

namespace detail {
// Steps of `select_ui_language` after reading the locale name ("de_AT.UTF-8", "zh-Hant-HK").
std::uint8_t language_for_locale_name(std::string_view locale_name);
}  // namespace detail

}  // namespace nuvra::i18n
