#include "settings/internal/record_fields.h"

#include <fmt/core.h>

namespace nuvra::settings::internal {

RecordFields::RecordFields(const Json& value, std::string_view record, std::size_t field_count)
    : value_(value), record_(record), field_count_(field_count) {
    if (!value.is_object() && !value.is_array())
        error_ = invalid_type(value, fmt::format("struct {}", record));
}

const Json* RecordFields::next(std::string_view name) {
    const std::size_t index = index_++;
    if (error_) return nullptr;
    if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
    const auto found = value_.find(name);
    return found == value_.end() ? nullptr : &*found;
}

std::string RecordFields::missing_reason(std::string_view name) const {
    if (value_.is_array())
        return invalid_length(value_.size(), fmt::format("struct {} with {} elements", record_, field_count_));
    return missing_field(name);
}

void RecordFields::check_array_length() {
    if (!error_ && value_.is_array() && value_.size() > field_count_)
        error_ = invalid_length(value_.size(), "fewer elements in array");
}

}  // namespace nuvra::settings::internal
