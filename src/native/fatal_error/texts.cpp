// Texts of the failure path in the UI language. The string tables hold the copy hints up to the
// support address; the address, and in English the closing words, are added here. A build
// without a support address (NUVRA_SUPPORT_ADDRESS empty) asks for a bug report instead.
#include <vector>

#include "i18n/i18n.h"
#include "native/fatal_error/internal/texts.h"

namespace nuvra::native::fatal_error::internal {
namespace {

// Set by whoever ships the build (CMake cache variable NUVRA_SUPPORT_ADDRESS); none by default,
// so that no report is ever mailed to an address nobody reads.
constexpr std::string_view kSupportAddress = NUVRA_SUPPORT_ADDRESS;

std::string_view english_closing(std::string_view key) {
    if (key == "fatal.outro") return " - thanks! Nuvra will close when you click OK.";
    if (key == "fatal.outroCopy") return " - thanks! Nuvra closes once the report is copied, or when you click Close.";
    return {};
}

}  // namespace

std::string text(std::string_view key) { return i18n::tr(key).str(); }

std::string text_with(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
    std::vector<i18n::Arg> filled;
    for (const auto& [name, value] : args) filled.push_back({name, value});
    return i18n::tr_with_args(key, filled).str();
}

std::string copy_hint(std::string_view key) {
    if (kSupportAddress.empty()) return text(std::string(key) + "NoAddress");
    std::string hint = text(key) + " " + std::string(kSupportAddress);
    if (i18n::effective_language() == i18n::kEnglish) hint += english_closing(key);
    return hint;
}

}  // namespace nuvra::native::fatal_error::internal
