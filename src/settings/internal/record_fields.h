// Reading a nested record field by field from its two JSON forms: an object holding the fields by
// name (unknown names ignored) or an array holding them in their order. The first problem met
// becomes the record's rejection reason; later calls then do nothing.
//
//   RecordFields fields(value, "HalfFlips", 2);
//   HalfFlips out;
//   fields.optional("first", out.first, read_half_flip);
//   fields.optional("second", out.second, read_half_flip);
//   return fields.finish(out);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/internal/json.h"

namespace nuvra::settings::internal {

class RecordFields {
public:
    // `record` names the record in reasons ("struct {record}"); `field_count` is how many fields
    // the array form may hold.
    RecordFields(const Json& value, std::string_view record, std::size_t field_count);

    // The next field in declaration order: the member of that name, or the array element at its
    // position. nullptr when the record does not hold it (or a problem was already met).
    const Json* next(std::string_view name);

    // Reads the next field with `convert` into `out`; a missing field is a problem.
    template <class T, class Convert>
    void required(std::string_view name, T& out, Convert&& convert) {
        const Json* field = next(name);
        if (!field) {
            if (!error_) fail(missing_reason(name));
            return;
        }
        take(*field, out, convert);
    }

    // Reads the next field with `convert` into `out`; a missing field leaves `out` as it is.
    template <class T, class Convert>
    void optional(std::string_view name, T& out, Convert&& convert) {
        if (const Json* field = next(name)) take(*field, out, convert);
    }

    // Records a problem of the record's own (only the first one counts).
    void fail(std::string reason) {
        if (!error_) error_ = std::move(reason);
    }
    bool failed() const { return error_.has_value(); }
    bool is_array() const { return value_.is_array(); }

    // The record, or the first problem met. An array longer than the record is a problem too.
    template <class T>
    Conversion<T> finish(T record) {
        check_array_length();
        if (error_) return reject(std::move(*error_));
        return record;
    }

private:
    template <class T, class Convert>
    void take(const Json& field, T& out, Convert& convert) {
        auto converted = convert(field);
        if (converted) out = std::move(*converted);
        else fail(std::move(converted.error()));
    }
    std::string missing_reason(std::string_view name) const;
    void check_array_length();

    const Json& value_;
    std::string_view record_;
    std::size_t field_count_;
    std::size_t index_ = 0;
    std::optional<std::string> error_;
};

}  // namespace nuvra::settings::internal
