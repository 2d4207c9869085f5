#include "settings/internal/fields.h"

#include <cmath>

#include "logging/logging.h"

namespace nuvra::settings::internal {

void log_field_rejected(std::string_view key, std::string_view reason) {
    NUVRA_LOG_WARN("nuvra::settings", "settings field `{}` rejected ({}); using default", key, reason);
}

void log_entry_rejected(std::string_view key, std::string_view entry, std::string_view reason) {
    NUVRA_LOG_WARN("nuvra::settings", "settings field `{}` entry `{}` rejected ({}); skipping", key, entry, reason);
}

Conversion<float> F32Codec::read(const Json& v) const {
    auto value = as_f32(v);
    if (!value) return value;
    if (!moves_in_steps) return range.clamp(*value);
    if (!std::isfinite(*value)) return fallback;
    const auto whole_step = static_cast<float>(step);
    return range.clamp(std::round(*value / whole_step) * whole_step);
}

std::optional<Json> F32Codec::write(float f) const {
    Json json = json_f32(f);
    if (step > 0 && json.is_number()) {
        const double rounded = std::round(json.get<double>() / step) / std::round(1.0 / step);
        if (std::isfinite(rounded)) json = rounded;
    }
    return json;
}

std::optional<FieldLimits> F32Codec::limits() const {
    if (!range.is_bounded() && step == 0) return std::nullopt;
    return FieldLimits{.lo = range.lo, .hi = range.hi, .step = step};
}

std::optional<Json> FieldReader::take(std::string_view key) {
    const auto found = object_.find(key);
    if (found == object_.end()) return std::nullopt;
    std::optional<Json> value(std::move(*found));
    object_.erase(found);
    return value;
}

}  // namespace nuvra::settings::internal
