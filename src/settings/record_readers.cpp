#include "settings/record_readers.h"

#include <fmt/core.h>

#include "settings/internal/json.h"
#include "settings/internal/value_readers.h"

namespace nuvra::settings {
namespace {

using internal::invalid_length;
using internal::invalid_type;
using internal::Json;
using internal::reject;

constexpr std::string_view kTitleIds[] = {"Bluray", "TsProgram", "Dvd", "MatroskaEdition"};
constexpr std::string_view kTitleIdsListed[] = {"Bluray", "BlurayTitle", "TsProgram", "Dvd", "MatroskaEdition"};

constexpr std::string_view kLensIds[] = {"modern", "ideal",      "swirl",      "soap-bubble", "smooth",
                                         "mirror", "anamorphic", "five-blade", "kit-zoom"};
constexpr internal::EnumTable kLensCharacters{kLensIds};

using Pair = std::array<float, 2>;

std::expected<Pair, std::string> read_pair(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "an array of length 2"));
    if (value.size() < 2) return reject(invalid_length(value.size(), "an array of length 2"));
    if (value.size() > 2) return reject(invalid_length(value.size(), "2 elements in sequence"));
    Pair pair{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto number = internal::as_f32(value[i]);
        if (!number) return reject(std::move(number.error()));
        pair[i] = *number;
    }
    return pair;
}

// The members in order: an object's by name, an array's by position; nullptr when missing.
std::array<const Json*, 3> assist_members(const Json& value) {
    static constexpr std::string_view kNames[] = {"anchor", "shift", "radius"};
    std::array<const Json*, 3> members{};
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (value.is_array()) {
            if (i < value.size()) members[i] = &value[i];
        } else if (const auto found = value.find(kNames[i]); found != value.end()) {
            members[i] = &*found;
        }
    }
    return members;
}

std::expected<AssistPoint, std::string> read_assist_point(const Json& value) {
    if (value.is_array() && value.size() > 3) return reject(invalid_length(value.size(), "3 elements in sequence"));
    if (!value.is_array() && !value.is_object()) return reject(invalid_type(value, "struct AssistPoint"));
    const auto [anchor, shift, radius] = assist_members(value);
    AssistPoint point;
    for (auto [member, out] : {std::pair{anchor, &point.anchor}, std::pair{shift, &point.shift}}) {
        if (!member) continue;
        auto pair = read_pair(*member);
        if (!pair) return reject(std::move(pair.error()));
        *out = *pair;
    }
    if (radius) {
        auto number = internal::as_f32(*radius);
        if (!number) return reject(std::move(number.error()));
        point.radius = *number;
    }
    return point;
}

}  // namespace

std::expected<TitleKind, std::string> title_from_id(std::string_view id) {
    if (id == "BlurayTitle") return TitleKind::Bluray;
    for (std::size_t i = 0; i < std::size(kTitleIds); ++i)
        if (kTitleIds[i] == id) return static_cast<TitleKind>(i);
    return reject(internal::unknown_variant(id, kTitleIdsListed));
}

std::expected<std::optional<Title>, std::string> title_from_json(const Json& value) {
    if (value.is_null()) return std::optional<Title>();
    if (value.is_string()) {
        auto kind = title_from_id(value.get_ref<const std::string&>());
        if (!kind) return reject(std::move(kind.error()));
        return reject("invalid type: unit variant, expected newtype variant");
    }
    if (!value.is_object()) return reject(invalid_type(value, "enum Title"));
    if (value.size() != 1) return reject("invalid value: map, expected map with a single key");
    auto kind = title_from_id(value.begin().key());
    if (!kind) return reject(std::move(kind.error()));
    auto number = internal::as_integer<std::uint32_t>(*value.begin());
    if (!number) return reject(std::move(number.error()));
    return Title{*kind, *number};
}

Json title_to_json(const std::optional<Title>& title) {
    if (!title) return Json(nullptr);
    return Json{{std::string(kTitleIds[static_cast<std::size_t>(title->kind)]), title->number}};
}

std::expected<LensCharacter, std::string> lens_character_from_value(const Json& value) {
    return internal::as_enum<LensCharacter>(value, kLensCharacters);
}

std::string_view lens_character_id(LensCharacter character) { return internal::enum_id(kLensCharacters, character); }

std::expected<std::optional<AssistPoint>, std::string> assist_point_from_content(const Json& assists,
                                                                                 std::size_t index) {
    if (!assists.is_array() || index >= assists.size()) return std::optional<AssistPoint>();
    auto point = read_assist_point(assists[index]);
    if (!point) return reject(std::move(point.error()));
    return std::optional<AssistPoint>(*point);
}

std::expected<std::array<AssistPoint, kAssistPointCount>, std::string> assist_points_from_json(const Json& assists) {
    if (!assists.is_array()) return reject(invalid_type(assists, "an array of length 6"));
    if (assists.size() < kAssistPointCount) return reject(invalid_length(assists.size(), "an array of length 6"));
    if (assists.size() > kAssistPointCount) return reject(invalid_length(assists.size(), "6 elements in sequence"));
    std::array<AssistPoint, kAssistPointCount> points;
    for (std::size_t i = 0; i < kAssistPointCount; ++i) {
        auto point = assist_point_from_content(assists, i);
        if (!point) return reject(std::move(point.error()));
        points[i] = **point;
    }
    return points;
}

std::optional<std::string> heal_stroke_shape_error(const Json& stroke) {
    if (stroke.is_object()) return std::nullopt;
    return invalid_type(stroke, "struct HealStroke");
}

}  // namespace nuvra::settings
