// The control bar's arrangement: read entry by entry, so that a bad entry costs only itself.
#include "logging/logging.h"
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kBarGroupIds[] = {"source",   "file-name", "top-right", "bottom-left", "time",
                                             "seek-bar", "waveform",  "lanes",     "bottom-right"};
constexpr EnumTable kBarGroups{kBarGroupIds};
constexpr std::string_view kAxisPlaceIds[] = {"start",       "end",       "after",        "before",
                                              "align-start", "align-end", "align-center", "free"};
constexpr EnumTable kAxisPlaces{kAxisPlaceIds};

bool names_a_group(AxisPlaceKind at) { return at != AxisPlaceKind::Start && at != AxisPlaceKind::End && at != AxisPlaceKind::Free; }

// A group by its id, or by its position (0 to 8).
Conversion<BarGroup> read_group_reference(const Json& value) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() < std::size(kBarGroupIds))
        return static_cast<BarGroup>(value.get<std::uint64_t>());
    return as_enum<BarGroup>(value, kBarGroups);
}

// An object tagged by "at", or an array of the "at" id followed by the fields of its kind.
Conversion<AxisPlace> read_axis_place(const Json& value) {
    RecordFields fields(value, "AxisPlace", 3);
    AxisPlace place;
    fields.required("at", place.at, [](const Json& v) { return as_enum<AxisPlaceKind>(v, kAxisPlaces); });
    std::size_t field_count = 1;
    if (!fields.failed() && names_a_group(place.at)) {
        fields.required("group", place.group, read_group_reference);
        field_count = 2;
    } else if (!fields.failed() && place.at == AxisPlaceKind::Free) {
        fields.required("from_end", place.from_end, as_bool);
        fields.required("share", place.share, as_integer<std::uint16_t>);
        field_count = 3;
    }
    if (fields.is_array() && value.size() > field_count)
        fields.fail(invalid_length(value.size(), "fewer elements in array"));
    return fields.finish(place);
}

Json write_axis_place(const AxisPlace& place) {
    Json object{{"at", enum_id(kAxisPlaces, place.at)}};
    if (names_a_group(place.at)) object["group"] = enum_id(kBarGroups, place.group);
    if (place.at == AxisPlaceKind::Free) {
        object["from_end"] = place.from_end;
        object["share"] = place.share;
    }
    return object;
}

template <class T>
auto nullable(Conversion<T> (*read)(const Json&)) {
    return [read](const Json& v) -> Conversion<std::optional<T>> {
        if (v.is_null()) return std::optional<T>();
        auto value = read(v);
        if (!value) return reject(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    };
}

Conversion<GroupPlace> read_group_place(const Json& value) {
    RecordFields fields(value, "GroupPlace", 7);
    GroupPlace place;
    fields.required("x", place.x, read_axis_place);
    fields.required("y", place.y, read_axis_place);
    fields.optional("length", place.length, nullable(as_integer<std::uint16_t>));
    fields.optional("reach", place.reach, nullable(read_axis_place));
    fields.optional("upright", place.upright, as_bool);
    fields.optional("folded", place.folded, as_bool);
    fields.optional("lines", place.lines, nullable(as_integer<std::uint8_t>));
    return fields.finish(place);
}

Json write_group_place(const GroupPlace& place) {
    Json object{{"x", write_axis_place(place.x)}, {"y", write_axis_place(place.y)}};
    if (place.length) object["length"] = *place.length;
    if (place.reach) object["reach"] = write_axis_place(*place.reach);
    if (place.upright) object["upright"] = true;
    if (place.folded) object["folded"] = true;
    if (place.lines) object["lines"] = *place.lines;
    return object;
}

}  // namespace

Conversion<ControlLayout> read_control_layout(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "a map"));
    ControlLayout layout;
    for (const auto& [key, entry] : value.items()) {
        const auto group = as_enum<BarGroup>(Json(key), kBarGroups);
        const auto place = read_group_place(entry);
        if (group && place) {
            layout.emplace(*group, *place);
            continue;
        }
        NUVRA_LOG_WARN_F("nuvra::settings", ({{"group", key}, {"group_ok", group.has_value()}, {"place_ok", place.has_value()}}),
                         "control layout entry dropped; the group stands where it always does");
    }
    return layout;
}

Json write_control_layout(const ControlLayout& layout) {
    Json object = Json::object();
    for (const auto& [group, place] : layout) object[std::string(enum_id(kBarGroups, group))] = write_group_place(place);
    return object;
}

}  // namespace nuvra::settings::internal
