#include "settings/internal/json_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include <fmt/core.h>

namespace nuvra::settings::internal {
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

Conversion<Json> parse_settings_text(std::string_view text) {
    // The parser would skip a byte-order mark; only one, removed when the file is read, is allowed.
    if (text.starts_with("\xEF\xBB\xBF")) return reject("unexpected byte-order mark at line 1, column 1");
    std::size_t consumed = 0;
    const auto limit_nesting = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonNesting) throw NestingTooDeep{};
        return true;
    };
    try {
        return Json::parse(CountingIterator(text.data(), &consumed),
                           CountingIterator(text.data() + text.size(), &consumed), limit_nesting);
    } catch (const NestingTooDeep&) {
        return reject(fmt::format("more than {} nested arrays and objects at {}", kMaxJsonNesting,
                                  position_of(text, consumed)));
    } catch (const Json::parse_error& error) {
        return reject(std::string(without_exception_id(error.what())));
    } catch (const Json::exception& error) {  // a number beyond the double range
        return reject(fmt::format("{} at {}", without_exception_id(error.what()), position_of(text, consumed)));
    }
}

Conversion<std::string> render_settings_text(const Json& value) {
    try {
        return value.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return reject(std::string(without_exception_id(error.what())));
    }
}

}  // namespace nuvra::settings::internal
