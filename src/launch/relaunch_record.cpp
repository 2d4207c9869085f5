// JSON form of the relaunch record: a strict writer and a lenient reader.
#include <array>
#include <limits>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "launch/relaunch.h"

namespace nuvra::launch {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Names of the title kinds as written; index = MediaTitleKind.
constexpr std::array<std::string_view, 4> kTitleKindNames{"Bluray", "TsProgram", "Dvd", "MatroskaEdition"};

ordered_json duration_json(const Duration& d) {
    ordered_json out = ordered_json::object();
    out["secs"] = d.secs;
    out["nanos"] = d.nanos;
    return out;
}

ordered_json entry_json(const ResumeEntry& entry) {
    ordered_json out = ordered_json::object();
    out["path"] = entry.path;
    out["label"] = entry.label ? ordered_json(*entry.label) : ordered_json(nullptr);
    out["title"] = nullptr;
    if (entry.title) {
        ordered_json title = ordered_json::object();
        title[std::string(kTitleKindNames[static_cast<std::size_t>(entry.title->kind)])] = entry.title->number;
        out["title"] = std::move(title);
    }
    out["range"] = nullptr;
    if (entry.range) {
        ordered_json range = ordered_json::object();
        range["start"] = duration_json(entry.range->start);
        range["end"] = entry.range->end ? duration_json(*entry.range->end) : ordered_json(nullptr);
        out["range"] = std::move(range);
    }
    return out;
}

ordered_json resume_json(const Resume& resume) {
    ordered_json out = ordered_json::object();
    ordered_json entries = ordered_json::array();
    for (const ResumeEntry& entry : resume.entries) entries.push_back(entry_json(entry));
    out["entries"] = std::move(entries);
    out["index"] = resume.index;
    out["position_100ns"] = resume.position_100ns ? ordered_json(*resume.position_100ns) : ordered_json(nullptr);
    return out;
}

// --- reading ---

// A record given as an object (fields by name) or as an array (fields in table order).
class FieldsOf {
public:
    FieldsOf(const json& value, std::span<const std::string_view> names) : value_(value), names_(names) {}

    Result<void> check(std::string_view what) const {
        if (value_.is_object() || value_.is_array()) return {};
        return fail(ErrorKind::InvalidData, fmt::format("invalid type: {}, expected {}", value_.type_name(), what));
    }
    // The field's value, or null when it is missing.
    const json* get(std::size_t index) const {
        if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
        const auto it = value_.find(std::string(names_[index]));
        return it == value_.end() ? nullptr : &*it;
    }
    Result<const json*> require(std::size_t index) const {
        if (const json* field = get(index)) return field;
        return fail(ErrorKind::InvalidData, fmt::format("missing field `{}`", names_[index]));
    }
    std::string_view name(std::size_t index) const { return names_[index]; }

private:
    const json& value_;
    std::span<const std::string_view> names_;
};

std::unexpected<Error> wrong_kind(std::string_view field, std::string_view expected) {
    return fail(ErrorKind::InvalidData, fmt::format("invalid value for `{}`: expected {}", field, expected));
}

template <class T>
Result<T> read_unsigned(const json& value, std::string_view field) {
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return wrong_kind(field, "an unsigned integer");
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max()) return wrong_kind(field, "a smaller number");
    return static_cast<T>(number);
}

Result<std::int64_t> read_signed(const json& value, std::string_view field) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return wrong_kind(field, "a signed 64-bit integer");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) return wrong_kind(field, "a signed 64-bit integer");
    return value.get<std::int64_t>();
}

Result<std::string> read_text(const json& value, std::string_view field) {
    if (!value.is_string()) return wrong_kind(field, "a text");
    return value.get<std::string>();
}

Result<Duration> read_duration(const json& value, std::string_view field) {
    static constexpr std::array<std::string_view, 2> names{"secs", "nanos"};
    const FieldsOf fields(value, names);
    if (auto r = fields.check(fmt::format("a duration for `{}`", field)); !r) return std::unexpected(r.error());
    auto secs = fields.require(0);
    if (!secs) return std::unexpected(secs.error());
    auto nanos = fields.require(1);
    if (!nanos) return std::unexpected(nanos.error());
    auto s = read_unsigned<std::uint64_t>(**secs, "secs");
    if (!s) return std::unexpected(s.error());
    auto n = read_unsigned<std::uint32_t>(**nanos, "nanos");
    if (!n) return std::unexpected(n.error());
    return Duration{*s, *n};
}

Result<std::optional<PlayRange>> read_range(const json* value) {
    if (!value || value->is_null()) return std::optional<PlayRange>();
    static constexpr std::array<std::string_view, 2> names{"start", "end"};
    const FieldsOf fields(*value, names);
    if (auto r = fields.check("a play range"); !r) return std::unexpected(r.error());
    auto start_field = fields.require(0);
    if (!start_field) return std::unexpected(start_field.error());
    auto start = read_duration(**start_field, "start");
    if (!start) return std::unexpected(start.error());
    PlayRange range{*start, std::nullopt};
    if (const json* end = fields.get(1); end && !end->is_null()) {
        auto end_value = read_duration(*end, "end");
        if (!end_value) return std::unexpected(end_value.error());
        range.end = *end_value;
    }
    return range;
}

Result<std::optional<MediaTitle>> read_title(const json* value) {
    if (!value || value->is_null()) return std::optional<MediaTitle>();
    if (!value->is_object() || value->size() != 1) return wrong_kind("title", "an object with one title kind");
    const std::string& key = value->begin().key();
    std::optional<MediaTitleKind> kind;
    for (std::size_t i = 0; i < kTitleKindNames.size(); ++i)
        if (key == kTitleKindNames[i]) kind = static_cast<MediaTitleKind>(i);
    if (key == "BlurayTitle") kind = MediaTitleKind::Bluray;
    if (!kind) return fail(ErrorKind::InvalidData, fmt::format("unknown title kind `{}`", key));
    auto number = read_unsigned<std::uint32_t>(value->begin().value(), key);
    if (!number) return std::unexpected(number.error());
    return MediaTitle{*kind, *number};
}

Result<ResumeEntry> read_entry(const json& value) {
    static constexpr std::array<std::string_view, 4> names{"path", "label", "title", "range"};
    const FieldsOf fields(value, names);
    if (auto r = fields.check("a resume entry"); !r) return std::unexpected(r.error());
    auto path_field = fields.require(0);
    if (!path_field) return std::unexpected(path_field.error());
    auto path = read_text(**path_field, "path");
    if (!path) return std::unexpected(path.error());
    ResumeEntry entry{*path, std::nullopt, std::nullopt, std::nullopt};
    if (const json* label = fields.get(1); label && !label->is_null()) {
        auto text = read_text(*label, "label");
        if (!text) return std::unexpected(text.error());
        entry.label = *text;
    }
    auto title = read_title(fields.get(2));
    if (!title) return std::unexpected(title.error());
    entry.title = *title;
    auto range = read_range(fields.get(3));
    if (!range) return std::unexpected(range.error());
    entry.range = *range;
    return entry;
}

Result<std::optional<Resume>> read_resume(const json* value) {
    if (!value || value->is_null()) return std::optional<Resume>();
    static constexpr std::array<std::string_view, 3> names{"entries", "index", "position_100ns"};
    const FieldsOf fields(*value, names);
    if (auto r = fields.check("a resume record"); !r) return std::unexpected(r.error());
    auto entries = fields.require(0);
    if (!entries) return std::unexpected(entries.error());
    if (!(*entries)->is_array()) return wrong_kind("entries", "an array");
    Resume resume;
    for (const json& item : **entries) {
        auto entry = read_entry(item);
        if (!entry) return std::unexpected(entry.error());
        resume.entries.push_back(std::move(*entry));
    }
    auto index_field = fields.require(1);
    if (!index_field) return std::unexpected(index_field.error());
    auto index = read_unsigned<std::uint64_t>(**index_field, "index");
    if (!index) return std::unexpected(index.error());
    resume.index = *index;
    if (const json* position = fields.get(2); position && !position->is_null()) {
        auto value_100ns = read_signed(*position, "position_100ns");
        if (!value_100ns) return std::unexpected(value_100ns.error());
        resume.position_100ns = *value_100ns;
    }
    return resume;
}

// Parses JSON text, refusing an object that holds a key twice (the parser alone keeps the last).
Result<json> parse_without_duplicate_keys(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == json::parse_event_t::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
                duplicate = parsed.get<std::string>();
        }
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), watch);
        if (duplicate) return fail(ErrorKind::InvalidData, fmt::format("duplicate field `{}`", *duplicate));
        return value;
    } catch (const json::exception& e) {
        return fail(ErrorKind::InvalidData, e.what());
    }
}

}  // namespace

Result<std::string> relaunch_request_to_json(const RelaunchRequest& request) {
    ordered_json out = ordered_json::object();
    out["previous_pid"] = request.previous_pid ? ordered_json(*request.previous_pid) : ordered_json(nullptr);
    out["resume"] = request.resume ? resume_json(*request.resume) : ordered_json(nullptr);
    try {
        return out.dump();
    } catch (const ordered_json::exception& e) {
        return fail(ErrorKind::InvalidInput, fmt::format("encoding the request failed: {}", e.what()));
    }
}

Result<RelaunchRequest> relaunch_request_from_json(std::string_view text) {
    auto parsed = parse_without_duplicate_keys(text);
    if (!parsed) return std::unexpected(parsed.error());
    static constexpr std::array<std::string_view, 2> names{"previous_pid", "resume"};
    const FieldsOf fields(*parsed, names);
    if (auto r = fields.check("a relaunch request"); !r) return std::unexpected(r.error());
    RelaunchRequest request;
    if (const json* pid = fields.get(0); pid && !pid->is_null()) {
        auto value = read_unsigned<std::uint32_t>(*pid, "previous_pid");
        if (!value) return std::unexpected(value.error());
        request.previous_pid = *value;
    }
    auto resume = read_resume(fields.get(1));
    if (!resume) return std::unexpected(resume.error());
    request.resume = std::move(*resume);
    return request;
}

}  // namespace nuvra::launch
