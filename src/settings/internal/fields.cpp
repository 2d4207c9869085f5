#include "settings/internal/fields.h"

#include "logging/logging.h"

namespace nuvra::settings::internal {

void log_field_rejected(std::string_view key, std::string_view reason) {
    NUVRA_LOG_WARN("nuvra::settings", "settings field `{}` rejected ({}); using default", key, reason);
}

void log_entry_rejected(std::string_view key, std::string_view entry, std::string_view reason) {
    NUVRA_LOG_WARN("nuvra::settings", "settings field `{}` entry `{}` rejected ({}); skipping", key, entry, reason);
}

std::optional<Json> FieldReader::take(std::string_view key) {
    const auto found = object_.find(key);
    if (found == object_.end()) return std::nullopt;
    std::optional<Json> value(std::move(*found));
    object_.erase(found);
    return value;
}

}  // namespace nuvra::settings::internal
