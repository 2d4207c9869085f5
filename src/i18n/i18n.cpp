#include "i18n/i18n.h"

#include "i18n/internal/string_tables.h"

namespace nuvra::i18n {
namespace {

// Built from the nine embedded texts by the first lookup while concurrent callers wait; read-only
// afterwards and alive until the process ends, so lookups can hand out views.
const internal::StringTables& loaded_tables() {
    static const internal::StringTables tables(internal::builtin_table_texts());
    return tables;
}

}  // namespace

Text tr(std::string_view key) {
    if (auto text = loaded_tables().find(key, effective_language())) return Text::borrowed(*text);
    return Text::owned(std::string(key));
}

Text tr_with_args(std::string_view key, std::span<const Arg> args) {
    Text text = tr(key);
    if (text.view().find('{') == std::string_view::npos) return text;
    return Text::owned(fill_placeholders(text.view(), args));
}

std::string tr_bits(std::string_view key, std::uint8_t bits) {
    const std::string number = std::to_string(bits);
    return tr_with_args(key, {{"bits", number}}).str();
}

}  // namespace nuvra::i18n
