// The release server's version file, read token by token so that a member written twice in one
// record is seen (a document tree keeps only one of them) and the shape of each record is checked
// where it stands: {"version", "url", "platforms": {name: {"version", "url"} or [version, url]}}.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "update_check/update_check.h"

namespace nuvra::update_check {
namespace {

using json::Conversion;
using json::reject;

enum class Token : std::uint8_t { Null, Boolean, Integer, Float, String, BeginObject, Key, EndObject, BeginArray, EndArray };

struct Event {
    Token token;
    std::string text;  // a string's or key's decoded text, a number's or boolean's written form
};

// Records the tokens of one document; refuses documents nested deeper than the JSON layer allows.
class Recorder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<Event> events;
    std::string error;

    bool null() override { return add(Token::Null, ""); }
    bool boolean(bool value) override { return add(Token::Boolean, value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return add(Token::Integer, std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Token::Integer, std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) override { return add(Token::Float, text); }
    bool string(string_t& value) override { return add(Token::String, std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return enter(Token::BeginObject); }
    bool key(string_t& value) override { return add(Token::Key, std::move(value)); }
    bool end_object() override { return leave(Token::EndObject); }
    bool start_array(std::size_t) override { return enter(Token::BeginArray); }
    bool end_array() override { return leave(Token::EndArray); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    int depth_ = 0;
    bool add(Token token, std::string text) {
        events.push_back({token, std::move(text)});
        return true;
    }
    bool enter(Token token) {
        if (++depth_ > json::kMaxJsonNesting) {
            error = "recursion limit exceeded";
            return false;
        }
        return add(token, "");
    }
    bool leave(Token token) {
        --depth_;
        return add(token, "");
    }
};

// A cursor over the recorded tokens; every read leaves it just after the value it read.
class Cursor {
public:
    explicit Cursor(const std::vector<Event>& events) : events_(events) {}
    const Event& peek() const { return events_[at_]; }
    const Event& next() { return events_[at_++]; }
    bool at_end() const { return at_ >= events_.size(); }
    // Steps over one whole value.
    void skip_value() {
        int depth = 0;
        do {
            const Token token = next().token;
            if (token == Token::BeginObject || token == Token::BeginArray) ++depth;
            else if (token == Token::EndObject || token == Token::EndArray) --depth;
        } while (depth > 0);
    }

private:
    const std::vector<Event>& events_;
    std::size_t at_ = 0;
};

// How a value shows in messages, as the JSON layer words it.
std::string describe(const Event& event) {
    switch (event.token) {
        case Token::Null: return "null";
        case Token::Boolean: return fmt::format("boolean `{}`", event.text);
        case Token::Integer: return fmt::format("integer `{}`", event.text);
        case Token::Float: return fmt::format("floating point `{}`", event.text);
        case Token::String: return fmt::format("string \"{}\"", event.text);
        case Token::BeginArray: return "sequence";
        case Token::BeginObject: return "map";
        default: return "unexpected token";
    }
}

std::string invalid_type(const Event& found, std::string_view wanted) {
    return fmt::format("invalid type: {}, expected {}", describe(found), wanted);
}

// A string or null; the cursor stands on the value.
Conversion<std::optional<std::string>> read_optional_string(Cursor& cursor) {
    const Event& value = cursor.peek();
    if (value.token == Token::Null || value.token == Token::String) {
        cursor.next();
        if (value.token == Token::Null) return std::nullopt;
        return value.text;
    }
    return reject(invalid_type(value, "a string"));
}

// Members of an object until its end: `member` reads the value of each known key once; unknown
// members are skipped whole.
template <class Member>
Conversion<void> read_members(Cursor& cursor, std::initializer_list<std::string_view> known, Member member) {
    std::vector<bool> seen(known.size(), false);
    while (cursor.peek().token == Token::Key) {
        const std::string name = cursor.next().text;
        std::size_t index = 0;
        for (const std::string_view k : known) {
            if (k == name) break;
            ++index;
        }
        if (index == known.size()) {
            cursor.skip_value();
            continue;
        }
        if (seen[index]) return reject(json::duplicate_field(name));
        seen[index] = true;
        if (auto read = member(index, cursor); !read) return read;
    }
    cursor.next();  // the closing brace
    return {};
}

Conversion<PlatformRelease> read_platform_release(Cursor& cursor) {
    PlatformRelease release;
    const Event& start = cursor.peek();
    if (start.token == Token::BeginObject) {
        cursor.next();
        auto members = read_members(cursor, {"version", "url"}, [&](std::size_t index, Cursor& c) -> Conversion<void> {
            auto text = read_optional_string(c);
            if (!text) return reject(std::move(text.error()));
            (index == 0 ? release.version : release.url) = std::move(*text);
            return {};
        });
        if (!members) return reject(std::move(members.error()));
        return release;
    }
    if (start.token == Token::BeginArray) {
        constexpr std::string_view kWanted = "struct PlatformRelease with 2 elements";
        cursor.next();
        for (std::size_t index = 0; index < 2; ++index) {
            if (cursor.peek().token == Token::EndArray) return reject(json::invalid_length(index, kWanted));
            auto text = read_optional_string(cursor);
            if (!text) return reject(std::move(text.error()));
            (index == 0 ? release.version : release.url) = std::move(*text);
        }
        if (cursor.next().token != Token::EndArray) return reject("trailing characters: a third element");
        return release;
    }
    return reject(invalid_type(start, "struct PlatformRelease"));
}

// The "platforms" value: null (absent) or an object of release records; the last record of a
// platform named twice wins.
Conversion<std::optional<PlatformReleases>> read_platform_releases(Cursor& cursor) {
    const Event& start = cursor.peek();
    if (start.token == Token::Null) {
        cursor.next();
        return std::nullopt;
    }
    if (start.token != Token::BeginObject) return reject(invalid_type(start, "a map"));
    cursor.next();
    PlatformReleases releases;
    while (cursor.peek().token == Token::Key) {
        std::string name = cursor.next().text;
        auto release = read_platform_release(cursor);
        if (!release) return reject(std::move(release.error()));
        releases.insert_or_assign(std::move(name), std::move(*release));
    }
    cursor.next();
    return releases;
}

Conversion<void> read_payload_member(std::size_t index, Cursor& cursor, VersionPayload& payload) {
    if (index == 2) {
        auto platforms = read_platform_releases(cursor);
        if (!platforms) return reject(std::move(platforms.error()));
        payload.platforms = std::move(*platforms);
        return {};
    }
    auto text = read_optional_string(cursor);
    if (!text) return reject(std::move(text.error()));
    (index == 0 ? payload.version : payload.url) = std::move(*text);
    return {};
}

}  // namespace

Result<VersionPayload> read_version_payload(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark before the version file");
    Recorder recorder;
    if (!nlohmann::json::sax_parse(text, &recorder, nlohmann::json::input_format_t::json, true))
        return fail(recorder.error.empty() ? std::string("unreadable version file") : recorder.error);
    Cursor cursor(recorder.events);
    VersionPayload payload;
    const Event& start = cursor.peek();
    Conversion<void> read;
    if (start.token == Token::BeginObject) {
        cursor.next();
        read = read_members(cursor, {"version", "url", "platforms"},
                            [&](std::size_t index, Cursor& c) { return read_payload_member(index, c, payload); });
    } else if (start.token == Token::BeginArray) {
        cursor.next();
        for (std::size_t index = 0; index < 3 && read; ++index) {
            if (cursor.peek().token == Token::EndArray) read = reject(json::invalid_length(index, "struct VersionPayload with 3 elements"));
            else read = read_payload_member(index, cursor, payload);
        }
        if (read && cursor.next().token != Token::EndArray) read = reject("trailing characters: a fourth element");
    } else {
        read = reject(invalid_type(start, "struct VersionPayload"));
    }
    if (!read) return fail(std::move(read.error()));
    return payload;
}

}  // namespace nuvra::update_check
