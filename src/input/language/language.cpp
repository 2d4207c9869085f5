#include "input/language/language.h"

#include <array>

#include "core/ascii.h"

namespace nuvra::input {
namespace {

struct Language {
    std::string_view code;
    std::string_view native_name;
    std::array<std::string_view, 3> three_letter;  // bibliographic and terminology forms
};

constexpr std::array<Language, 41> kLanguages = {{
    {"en", "English", {"eng"}},
    {"de", "Deutsch", {"deu", "ger"}},
    {"fr", "Français", {"fra", "fre"}},
    {"es", "Español", {"spa"}},
    {"pt", "Português", {"por"}},
    {"it", "Italiano", {"ita"}},
    {"nl", "Nederlands", {"nld", "dut"}},
    {"pl", "Polski", {"pol"}},
    {"cs", "Čeština", {"ces", "cze"}},
    {"sk", "Slovenčina", {"slk", "slo"}},
    {"hu", "Magyar", {"hun"}},
    {"ro", "Română", {"ron", "rum"}},
    {"bg", "Български", {"bul"}},
    {"hr", "Hrvatski", {"hrv"}},
    {"sr", "Српски", {"srp"}},
    {"sl", "Slovenščina", {"slv"}},
    {"uk", "Українська", {"ukr"}},
    {"ru", "Русский", {"rus"}},
    {"el", "Ελληνικά", {"ell", "gre"}},
    {"tr", "Türkçe", {"tur"}},
    {"da", "Dansk", {"dan"}},
    {"sv", "Svenska", {"swe"}},
    {"no", "Norsk", {"nor", "nob", "nno"}},
    {"fi", "Suomi", {"fin"}},
    {"et", "Eesti", {"est"}},
    {"lv", "Latviešu", {"lav"}},
    {"lt", "Lietuvių", {"lit"}},
    {"ar", "العربية", {"ara"}},
    {"he", "עברית", {"heb"}},
    {"fa", "فارسی", {"fas", "per"}},
    {"hi", "हिन्दी", {"hin"}},
    {"bn", "বাংলা", {"ben"}},
    {"ta", "தமிழ்", {"tam"}},
    {"te", "తెలుగు", {"tel"}},
    {"th", "ไทย", {"tha"}},
    {"vi", "Tiếng Việt", {"vie"}},
    {"id", "Indonesia", {"ind"}},
    {"ms", "Melayu", {"msa", "may"}},
    {"zh", "中文", {"zho", "chi"}},
    {"ja", "日本語", {"jpn"}},
    {"ko", "한국어", {"kor"}},
}};

}  // namespace

std::optional<LanguageEntry> lookup_language(std::string_view word) {
    if (word.empty()) return std::nullopt;
    for (const Language& lang : kLanguages) {
        bool match = ascii::iequals(word, lang.code);
        for (std::string_view three : lang.three_letter)
            match = match || (!three.empty() && ascii::iequals(word, three));
        if (match) return LanguageEntry{lang.code, lang.native_name};
    }
    return std::nullopt;
}

}  // namespace nuvra::input
