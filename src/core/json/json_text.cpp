#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>


#include <fmt/core.h>

#include "core/json/json.h"

namespace nuvra::json {
namespace {

// Hands the parser one byte at a time while counting them, so that problems found outside the
// parser's own checks can still be placed at a line and column.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        ++*consumed_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    std::size_t* consumed_;
};

struct NestingTooDeep {};
struct RepeatedKey {
    std::string key;
};

std::string position_of(std::string_view text, std::size_t consumed) {
    const std::string_view before = text.substr(0, std::min(consumed, text.size()));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
    return fmt::format("line {}, column {}", line, column);
}

// nlohmann's texts start with an id such as "[json.exception.parse_error.101] ".
std::string_view without_exception_id(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) return what.substr(end + 2);
    }
    return what;
}

}  // namespace

Conversion<Json> parse_text(std::string_view text, const ParseOptions& options) {
    // The parser would skip a byte-order mark; a reader that allows one removes it first.
    if (text.starts_with("\xEF\xBB\xBF")) return reject("unexpected byte-order mark at line 1, column 1");
    std::size_t consumed = 0;
    std::set<std::string> top_keys;
    const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonNesting) throw NestingTooDeep{};
        if (options.refuse_repeated_top_keys && event == Json::parse_event_t::key && depth == 1 &&
            !top_keys.insert(parsed.get<std::string>()).second) {
            throw RepeatedKey{parsed.get<std::string>()};
        }
        return true;
    };
    try {
        return Json::parse(CountingIterator(text.data(), &consumed),
                           CountingIterator(text.data() + text.size(), &consumed), check);
    } catch (const NestingTooDeep&) {
        return reject(fmt::format("more than {} nested arrays and objects at {}", kMaxJsonNesting,
                                  position_of(text, consumed)));
    } catch (const RepeatedKey& repeated) {
        return reject(fmt::format("{} at {}", duplicate_field(repeated.key), position_of(text, consumed)));
    } catch (const Json::parse_error& error) {
        return reject(std::string(without_exception_id(error.what())));
    } catch (const Json::exception& error) {  // a number beyond the double range
        return reject(fmt::format("{} at {}", without_exception_id(error.what()), position_of(text, consumed)));
    }
}

namespace {

Conversion<std::string> render(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return reject(std::string(without_exception_id(error.what())));
    }
}

}  // namespace

Conversion<std::string> render_compact(const Json& value) { return render(value, -1); }

Conversion<std::string> render_pretty(const Json& value) { return render(value, 2); }

}  // namespace nuvra::json
