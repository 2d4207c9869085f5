// Reading and writing the keys of a settings object. Each key group lists its keys once, in
// member order, as calls of `field(key, member, codec)`; run with a FieldReader the list reads the
// keys out of an object, run with a FieldWriter it writes them into one.
//
// A codec converts one member: `read(const Json&) -> Conversion<T>` (optionally
// `read(key, Json&)` when it needs its key) and `write(const T&) -> std::optional<Json>`, where
// nullopt leaves the key out (or `Conversion<std::optional<Json>>` when writing can fail).
//
// A number's codec is its key's descriptor: it carries the range a value is clamped to as it is
// read and the step it is written (and, for some, read) rounded to. `limits()` tells them.
#pragma once

#include <limits>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <type_traits>

#include "settings/internal/json.h"
#include "settings/internal/value_readers.h"

namespace nuvra::settings::internal {

// "settings field `{key}` rejected ({reason}); using default", at warning level.
void log_field_rejected(std::string_view key, std::string_view reason);

// The limits of a number key, as its codec states them (for checks and tests).
struct FieldLimits {
    std::string key;
    double lo = 0;
    double hi = 0;
    double step = 0;           // written rounded to whole multiples of it; 0: written as it is
    bool zero_is_off = false;  // 0 turns the setting off and is kept although outside the range
    bool is_integer = false;   // read from whole numbers only
};

class FieldReader {
public:
    static constexpr bool is_reader = true;

    // `object` must be a JSON object; every key read is removed from it.
    explicit FieldReader(Json& object) : object_(object) {}

    // Removes `key` and gives its value; nullopt when the object lacks it.
    std::optional<Json> take(std::string_view key);
    bool has(std::string_view key) const { return object_.contains(key); }
    Json& object() { return object_; }

    // A missing key leaves `member` as it is; a value the codec refuses is logged and leaves it too,
    // so that members start at their fallback (their default) before the reading.
    template <class T, class Codec>
    void field(std::string_view key, T& member, const Codec& codec) {
        std::optional<Json> value = take(key);
        if (!value) return;
        auto read = [&] {
            if constexpr (requires { codec.read(key, *value); }) return codec.read(key, *value);
            else return codec.read(*value);
        }();
        if (read) member = std::move(*read);
        else log_field_rejected(key, read.error());
    }

private:
    Json& object_;
};

class FieldWriter {
public:
    static constexpr bool is_reader = false;

    // With `limits`, the limits of every number key written are appended to it as well.
    explicit FieldWriter(Json& object, std::vector<FieldLimits>* limits = nullptr) : object_(object), limits_(limits) {}

    template <class T, class Codec>
    void field(std::string_view key, const T& member, const Codec& codec) {
        if constexpr (requires { codec.limits(); }) {
            if (limits_) note_limits(key, codec.limits());
        }
        if (error_) return;
        auto written = codec.write(member);
        if constexpr (std::is_same_v<decltype(written), std::optional<Json>>) {
            put(key, std::move(written));
        } else {
            if (!written) error_ = std::move(written.error());
            else put(key, std::move(*written));
        }
    }

    // The first failure of a member that could not be written, if any.
    const std::optional<std::string>& error() const { return error_; }

private:
    void put(std::string_view key, std::optional<Json> value) {
        if (value) object_[std::string(key)] = std::move(*value);
    }
    void note_limits(std::string_view key, std::optional<FieldLimits> limits) {
        if (!limits) return;
        limits->key = key;
        limits_->push_back(std::move(*limits));
    }

    Json& object_;
    std::vector<FieldLimits>* limits_;
    std::optional<std::string> error_;
};

// The range of a number setting, kept in its key's codec. Unbounded by default.
template <class T>
struct Range {
    static constexpr T kLowest =
        std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest();
    static constexpr T kHighest =
        std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max();
    T lo = kLowest;
    T hi = kHighest;

    constexpr bool is_bounded() const { return lo != kLowest || hi != kHighest; }
    // Below lo becomes lo, above hi becomes hi; NaN is left as it is.
    constexpr T clamp(T value) const { return value < lo ? lo : (value > hi ? hi : value); }
};

// ---- codecs of the common kinds ----

struct BoolCodec {
    Conversion<bool> read(const Json& v) const { return as_bool(v); }
    std::optional<Json> write(bool b) const { return Json(b); }
};
inline constexpr BoolCodec kBool;

// A float setting. A value read is clamped to `range`. With a `step` it is written rounded to a
// whole multiple of the step (round(v / step) / round(1 / step), halves away from zero, as a
// double), so that the file holds short decimals; a setting that `moves_in_steps` is also snapped
// to the nearest multiple as it is read, before the clamp, and becomes `fallback` when the number
// read is not finite.
struct F32Codec {
    Range<float> range;
    double step = 0;
    bool moves_in_steps = false;
    float fallback = 0;

    Conversion<float> read(const Json& v) const;
    std::optional<Json> write(float f) const;
    std::optional<FieldLimits> limits() const;
};
inline constexpr F32Codec kF32;

// An integer setting. A value read is clamped to `range`, except a 0 that turns the setting off
// (`zero_is_off`). With `omit_zero` a 0 is left out of the file.
template <class Int>
struct IntCodec {
    Range<Int> range;
    bool zero_is_off = false;
    bool omit_zero = false;

    Conversion<Int> read(const Json& v) const {
        auto i = as_integer<Int>(v);
        if (!i || (zero_is_off && *i == 0)) return i;
        return range.clamp(*i);
    }
    std::optional<Json> write(Int i) const {
        if (omit_zero && i == 0) return std::nullopt;
        return json_integer(i);
    }
    std::optional<FieldLimits> limits() const {
        if (!range.is_bounded()) return std::nullopt;
        return FieldLimits{.lo = static_cast<double>(range.lo), .hi = static_cast<double>(range.hi),
                           .zero_is_off = zero_is_off, .is_integer = true};
    }
};
inline constexpr IntCodec<std::uint8_t> kU8;
inline constexpr IntCodec<std::uint32_t> kU32;
inline constexpr IntCodec<std::int32_t> kI32;

struct StringCodec {
    Conversion<std::string> read(const Json& v) const { return as_string(v); }
    std::optional<Json> write(const std::string& s) const { return Json(s); }
};
inline constexpr StringCodec kString;

template <class E>
struct EnumCodec {
    const EnumTable* table;
    Conversion<E> read(const Json& v) const { return as_enum<E>(v, *table); }
    std::optional<Json> write(E e) const { return Json(std::string(enum_id(*table, e))); }
};

// An optional member: JSON null (or a missing key) unsets it without a message. While unset it is
// written as null or left out of the object.
enum class WhenUnset : bool { LeftOut, Null };
template <class Inner>
struct OptionalCodec {
    Inner inner;
    WhenUnset when_unset = WhenUnset::LeftOut;

    template <class T = std::remove_cvref_t<decltype(*std::declval<Inner>().read(std::declval<const Json&>()))>>
    Conversion<std::optional<T>> read(const Json& v) const {
        if (v.is_null()) return std::optional<T>();
        auto value = inner.read(v);
        if (!value) return reject(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    }
    template <class T>
    auto write(const std::optional<T>& value) const {
        using Written = decltype(inner.write(*value));
        if (!value) return Written(when_unset == WhenUnset::Null ? std::optional<Json>(Json(nullptr)) : std::nullopt);
        return inner.write(*value);
    }
    auto limits() const
        requires requires { inner.limits(); }
    {
        return inner.limits();
    }
};
template <class Inner>
constexpr OptionalCodec<Inner> optional_of(Inner inner, WhenUnset when_unset = WhenUnset::LeftOut) {
    return {inner, when_unset};
}
inline constexpr OptionalCodec<StringCodec> kOptionalString{};

// A nested record with a reader and a writer of its own.
template <class T>
struct RecordCodec {
    Conversion<T> (*read_record)(const Json&);
    Json (*write_record)(const T&);
    Conversion<T> read(const Json& v) const { return read_record(v); }
    std::optional<Json> write(const T& t) const { return write_record(t); }
};

// A flag written only while true.
struct TrueOnlyCodec {
    Conversion<bool> read(const Json& v) const { return as_bool(v); }
    std::optional<Json> write(bool b) const { return b ? std::optional<Json>(true) : std::nullopt; }
};
inline constexpr TrueOnlyCodec kTrueOnly;

// A string written only while not empty.
struct NonEmptyStringCodec {
    Conversion<std::string> read(const Json& v) const { return as_string(v); }
    std::optional<Json> write(const std::string& s) const { return s.empty() ? std::nullopt : std::optional<Json>(s); }
};
inline constexpr NonEmptyStringCodec kNonEmptyString;

// A list of strings, left out while empty when `omit_empty`.
struct StringListCodec {
    bool omit_empty = false;
    Conversion<std::vector<std::string>> read(const Json& v) const { return as_string_list(v); }
    std::optional<Json> write(const std::vector<std::string>& list) const {
        if (omit_empty && list.empty()) return std::nullopt;
        return Json(list);
    }
};

// An array of records, left out while empty. An element that cannot be read is skipped: its
// reader logs the key's own message and gives nullopt.
template <class T>
struct RecordListCodec {
    std::optional<T> (*read_element)(const Json&);
    Conversion<Json> (*write_element)(const T&);

    Conversion<std::vector<T>> read(const Json& v) const {
        if (!v.is_array()) return reject("not a JSON array");
        std::vector<T> list;
        for (const Json& element : v)
            if (auto read = read_element(element)) list.push_back(std::move(*read));
        return list;
    }
    Conversion<std::optional<Json>> write(const std::vector<T>& list) const {
        if (list.empty()) return std::optional<Json>();
        Json array = Json::array();
        for (const T& element : list) {
            auto written = write_element(element);
            if (!written) return reject(std::move(written.error()));
            array.push_back(std::move(*written));
        }
        return std::optional<Json>(std::move(array));
    }
};

// "settings field `{key}` entry `{entry}` rejected ({reason}); skipping", at warning level.
void log_entry_rejected(std::string_view key, std::string_view entry, std::string_view reason);

// An object of records by name, left out while empty. An entry that cannot be read is skipped
// with a warning naming the key and the entry.
template <class T>
struct RecordMapCodec {
    Conversion<T> (*read_entry)(const Json&);
    Json (*write_entry)(const T&);

    Conversion<std::map<std::string, T>> read(std::string_view key, const Json& v) const {
        if (!v.is_object()) return reject("not a JSON object");
        std::map<std::string, T> map;
        for (const auto& [name, value] : v.items()) {
            auto entry = read_entry(value);
            if (entry) map.emplace(name, std::move(*entry));
            else log_entry_rejected(key, name, entry.error());
        }
        return map;
    }
    std::optional<Json> write(const std::map<std::string, T>& map) const {
        if (map.empty()) return std::nullopt;
        Json object = Json::object();
        for (const auto& [name, entry] : map) object[name] = write_entry(entry);
        return object;
    }
};

// A key of earlier files that is read but never written.
template <class T>
struct OlderKeyCodec {
    Conversion<T> (*read_value)(const Json&);
    Conversion<T> read(const Json& v) const { return read_value(v); }
};

}  // namespace nuvra::settings::internal
