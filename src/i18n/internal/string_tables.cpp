#include "i18n/internal/string_tables.h"

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "logging/logging.h"

namespace nuvra::i18n::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::i18n";

Result<StringTable> read_table(std::string_view json_text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json_text.begin(), json_text.end());
    } catch (const nlohmann::json::exception& error) {
        return fail(ErrorKind::InvalidData, error.what());
    }
    if (!document.is_object())
        return fail(ErrorKind::InvalidData, fmt::format("expected an object, found {}", document.type_name()));
    StringTable table;
    table.reserve(document.size());
    for (auto& [key, value] : document.items()) {
        if (!value.is_string())
            return fail(ErrorKind::InvalidData,
                        fmt::format("value of \"{}\" is {}, not a string", key, value.type_name()));
        if (key.ends_with(".macos")) continue;  // texts for another operating system
        table.emplace(key, std::move(value.get_ref<std::string&>()));
    }
    return table;
}

}  // namespace

StringTable parse_string_table(std::string_view json_text) {
    auto table = read_table(json_text);
    if (table) return std::move(*table);
    NUVRA_LOG_WARN(kLogTarget, "i18n: bundle parse failed: {}", table.error().text());
    return {};
}

StringTables::StringTables(std::span<const std::string_view> texts) {
    for (std::size_t i = 0; i < texts.size() && i < tables_.size(); ++i)
        tables_[i] = parse_string_table(texts[i]);
}

const StringTable& StringTables::table(std::uint8_t language) const {
    return tables_[language < kLanguageCount ? language : kEnglish];
}

std::optional<std::string_view> StringTables::find(std::string_view key, std::uint8_t language) const {
    const StringTable& wanted = table(language);
    if (auto found = wanted.find(key); found != wanted.end()) return found->second;
    const StringTable& english = tables_[kEnglish];
    if (auto found = english.find(key); found != english.end()) return found->second;
    return std::nullopt;
}

}  // namespace nuvra::i18n::internal
