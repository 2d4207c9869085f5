// The USDA text layer reader: a lenient cursor over the layer text that understands prims,
// properties, metadata, variant sets and the composition arcs, and steps over everything else.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "core/utf8.h"
#include "fan/fan.h"
#include "video/splat/usd/layer.h"

namespace nuvra::video::splat::usd {

namespace {

constexpr int kMostDepth = 64;

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '.' || c == ':' || c == '[' || c == ']' || c == '_'; }
bool is_word_start(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_key_start(char c) { return is_letter(c) || c == '_'; }
bool is_number_char(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<double> parse_double(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string copy(s);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return v;
}

struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }

    void skip() {
        while (!done()) {
            if (is_space(text[at])) {
                ++at;
            } else if (text[at] == '#') {
                const std::size_t lf = text.find('\n', at);
                at = lf == std::string_view::npos ? text.size() : lf + 1;
            } else {
                return;
            }
        }
    }
    std::string_view word() {
        const std::size_t start = at;
        while (!done() && is_word_char(text[at])) ++at;
        return text.substr(start, at - start);
    }
    std::string quoted() {
        std::string out;
        if (peek() != '"') return out;
        ++at;
        while (!done()) {
            const char c = text[at++];
            if (c == '"') return out;
            if (c == '\\' && !done()) {
                const char e = text[at++];
                out.push_back(e == 'n' ? '\n' : (e == 't' ? '\t' : e));
            } else {
                out.push_back(c);
            }
        }
        return out;
    }
    // The next number at or after the cursor.
    std::optional<double> next_number(std::size_t end) {
        while (at < end) {
            while (at < end && !is_number_char(text[at])) ++at;
            const std::size_t start = at;
            while (at < end && is_number_char(text[at])) ++at;
            if (start == at) return std::nullopt;
            if (auto v = parse_double(text.substr(start, at - start))) return v;
        }
        return std::nullopt;
    }
    std::string_view value_text() {
        const std::size_t start = at;
        int depth = 0;
        while (!done()) {
            const char c = text[at];
            if (c == '\n') {
                if (depth == 0) break;
                ++at;
            } else if (c == '"') {
                quoted();
            } else if (c == '(' || c == '[' || c == '{') {
                ++at;
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (depth == 0) break;
                ++at;
                if (--depth == 0) break;
            } else if (is_number_char(c) || c == '\t' || c == '\r' || c == ' ' || c == ',') {
                while (!done() && (is_number_char(text[at]) || text[at] == '\t' || text[at] == '\r' || text[at] == ' ' || text[at] == ',')) ++at;
            } else {
                ++at;
            }
        }
        return text.substr(start, at - start);
    }
};

std::size_t count_numbers(std::string_view text, std::size_t from, std::size_t end) {
    Cursor c{text, from};
    std::size_t n = 0;
    while (c.next_number(end)) ++n;
    return n;
}

// The tuples of `width` numbers whose "(" lies in [start, end); missing components are 0.
template <std::size_t Width>
std::vector<std::array<float, Width>> parse_tuple_chunk(std::string_view body, std::size_t start, std::size_t end) {
    std::vector<std::array<float, Width>> out;
    std::size_t at = start;
    while (true) {
        const std::size_t open = body.find('(', at);
        if (open == std::string_view::npos || open >= end) break;
        std::size_t close = body.find(')', open);
        if (close == std::string_view::npos) close = body.size();
        std::array<float, Width> item{};
        Cursor c{body, open + 1};
        for (std::size_t i = 0; i < Width; ++i) {
            const auto v = c.next_number(close);
            if (!v) break;
            item[i] = static_cast<float>(*v);
        }
        out.push_back(item);
        at = close;
        if (at < body.size()) ++at;
    }
    return out;
}

// The numbers of [start, end), a number cut by either edge belonging to the chunk it starts in.
std::vector<float> parse_float_chunk(std::string_view body, std::size_t start, std::size_t end) {
    auto run_end = [&](std::size_t at) {
        while (at < body.size() && is_number_char(body[at])) ++at;
        return at;
    };
    if (start > 0 && start < body.size() && is_number_char(body[start - 1]) && is_number_char(body[start])) start = run_end(start);
    if (end > 0 && end < body.size() && is_number_char(body[end - 1]) && is_number_char(body[end])) end = run_end(end);
    std::vector<float> out;
    if (start >= end) return out;
    Cursor c{body, start};
    while (auto v = c.next_number(end)) out.push_back(static_cast<float>(*v));
    return out;
}

// An array body cut into chunks of at least 4,096 bytes, parsed on scoped threads (the first on
// the caller) and joined in chunk order.
template <class Item, class Chunk>
std::vector<Item> parse_array_body(std::string_view body, Chunk chunk) {
    const std::vector<fan::ItemRange> ranges = fan::fan_chunks(body.size());
    if (ranges.size() <= 1) return chunk(body, 0, body.size());
    std::vector<std::vector<Item>> parts(ranges.size());
    fan::detail::run_scoped(ranges.size(), true, [&](std::size_t i) {
        parts[i] = chunk(body, static_cast<std::size_t>(ranges[i].start), static_cast<std::size_t>(ranges[i].end));
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<Item> out;
    out.reserve(total);
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

UsdValue parse_value(std::string_view raw) {
    const std::string_view text = trim(raw);
    if (text.empty()) return Unsupported{};
    if (text.front() == '[') {
        std::string_view body = text;
        while (!body.empty() && body.front() == '[') body.remove_prefix(1);
        while (!body.empty() && body.back() == ']') body.remove_suffix(1);
        const std::string_view inner = trim(body);
        if (!inner.empty() && inner.front() == '"') {
            TokenArray tokens;
            Cursor c{body};
            while (!c.done()) {
                c.skip();
                if (c.peek() == '"') {
                    tokens.items.push_back(c.quoted());
                } else if (!c.done()) {
                    ++c.at;
                }
            }
            return tokens;
        }
        if (!inner.empty() && inner.front() == '(') {
            const std::size_t open = body.find('(');
            std::size_t close = body.find(')', open);
            if (close == std::string_view::npos) close = body.size();
            const std::size_t n = count_numbers(body, open + 1, close);
            if (n == 3) return parse_array_body<std::array<float, 3>>(body, parse_tuple_chunk<3>);
            if (n == 4) return parse_array_body<std::array<float, 4>>(body, parse_tuple_chunk<4>);
            return Unsupported{};
        }
        return parse_array_body<float>(body, parse_float_chunk);
    }
    if (text.front() == '(') {
        std::vector<double> numbers;
        Cursor c{text};
        while (auto v = c.next_number(text.size())) numbers.push_back(*v);
        if (numbers.size() == 3) return std::array<double, 3>{numbers[0], numbers[1], numbers[2]};
        if (numbers.size() == 4) {
            return QuatArray{{static_cast<float>(numbers[0]), static_cast<float>(numbers[1]), static_cast<float>(numbers[2]), static_cast<float>(numbers[3])}};
        }
        if (numbers.size() == 16) {
            auto m = std::make_shared<std::array<double, 16>>();
            std::copy(numbers.begin(), numbers.end(), m->begin());
            return std::shared_ptr<const std::array<double, 16>>(std::move(m));
        }
        return Unsupported{};
    }
    if (text.front() == '"') {
        Cursor c{text};
        return TokenText{c.quoted()};
    }
    if (text == "true") return true;
    if (text == "false") return false;
    {
        std::string_view digits = text;
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        if (!digits.empty() && std::ranges::all_of(digits, is_digit)) {
            std::int64_t v = 0;
            const char* first = text.data() + (text.front() == '+' ? 1 : 0);
            const auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
            if (ec == std::errc() && end == text.data() + text.size()) return v;
        }
    }
    if (auto d = parse_double(text)) return *d;
    return TokenText{std::string(text)};
}

std::vector<ArcItem> parse_arc_items(std::string_view text) {
    std::vector<ArcItem> items;
    std::size_t at = 0;
    auto prim_until = [&](std::size_t from) {
        const std::size_t close = text.find('>', from);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        at = close == std::string_view::npos ? text.size() : close + 1;
        return std::string(trim(text.substr(from, end - from)));
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '@') {
            const bool triple = text.substr(at).starts_with("@@@");
            const std::string_view delimiter = triple ? "@@@" : "@";
            const std::size_t from = at + delimiter.size();
            const std::size_t close = text.find(delimiter, from);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            ArcItem item{utf8::sanitize(trim(text.substr(from, end - from))), {}};
            at = close == std::string_view::npos ? text.size() : close + delimiter.size();
            while (at < text.size() && is_space(text[at])) ++at;
            if (at < text.size() && text[at] == '<') item.prim = prim_until(at + 1);
            items.push_back(std::move(item));
        } else if (c == '<') {
            items.push_back(ArcItem{{}, prim_until(at + 1)});
        } else if (c == '(') {
            int depth = 0;
            while (at < text.size()) {
                if (text[at] == '(') ++depth;
                if (text[at] == ')' && --depth == 0) {
                    ++at;
                    break;
                }
                ++at;
            }
        } else {
            ++at;
        }
    }
    return items;
}

ListOp arc_list_op(std::vector<ArcItem> items, std::string_view keyword) {
    ListOp op;
    if (keyword == "prepend") {
        op.prepended = std::move(items);
    } else if (keyword == "append" || keyword == "add") {
        op.appended = std::move(items);
    } else if (keyword == "delete") {
        op.deleted = std::move(items);
    } else if (keyword != "reorder") {
        op.explicit_items = std::move(items);
    }
    return op;
}

VariantSelection parse_variants(std::string_view raw) {
    std::string_view text = trim(raw);
    while (!text.empty() && text.front() == '{') text.remove_prefix(1);
    while (!text.empty() && text.back() == '}') text.remove_suffix(1);
    VariantSelection pairs;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view before = trim(line.substr(0, eq));
        const std::size_t space = before.find_last_of(" \t\r\n");
        const std::string_view set = space == std::string_view::npos ? before : before.substr(space + 1);
        if (set.empty()) continue;
        std::string_view choice = trim(line.substr(eq + 1));
        while (!choice.empty() && choice.front() == '"') choice.remove_prefix(1);
        while (!choice.empty() && choice.back() == '"') choice.remove_suffix(1);
        choice = trim(choice);
        if (choice.empty()) continue;
        pairs.emplace_back(std::string(set), std::string(choice));
    }
    return pairs;
}

class Parser {
public:
    Parser(UsdLayer& layer, std::string_view text) : layer_(layer), c_{text} {}

    void metadata(const std::string& path) {
        ++c_.at;
        int count = 1;
        while (count > 0) {
            c_.skip();
            if (c_.done()) return;
            const char ch = c_.peek();
            if (ch == '(' || ch == ')') {
                count += ch == '(' ? 1 : -1;
                ++c_.at;
                continue;
            }
            if (!is_key_start(ch)) {
                ++c_.at;
                continue;
            }
            std::string_view key = c_.word();
            std::string_view keyword;
            c_.skip();
            if ((key == "prepend" || key == "append" || key == "delete" || key == "add" || key == "reorder") && is_letter(c_.peek())) {
                keyword = key;
                key = c_.word();
                c_.skip();
            }
            if (c_.peek() == '=') {
                ++c_.at;
                c_.skip();
                const std::string_view value = c_.value_text();
                if (count == 1) store_metadata(path, key, keyword, value);
            } else if (count == 1 && !key.empty()) {
                add_field(layer_, path, std::string(key), Unsupported{});
            }
        }
    }

    UsdaError block(const std::string& parent, int depth) {
        if (depth > kMostDepth) return UsdaError::TooDeep;
        while (true) {
            c_.skip();
            if (c_.done()) return depth == 0 ? UsdaError::NotUsda : UsdaError::UnclosedPrim;
            if (c_.peek() == '}') {
                ++c_.at;
                return UsdaError::NotUsda;
            }
            const std::string_view word = c_.word();
            if (word.empty()) {
                ++c_.at;
                continue;
            }
            UsdaError status = UsdaError::NotUsda;
            if (word == "def" || word == "over" || word == "class") {
                status = prim(parent, word == "def" ? 0 : (word == "over" ? 1 : 2), depth);
            } else if (word == "variantSet") {
                status = variant_set(parent, depth);
            } else {
                property(parent, word);
            }
            if (status != UsdaError::NotUsda) return status;
        }
    }

    Cursor& cursor() { return c_; }

private:
    void store_metadata(const std::string& path, std::string_view key, std::string_view keyword, std::string_view value) {
        if (key == "references" || key == "payload" || key == "inherits" || key == "specializes") {
            const std::string_view field = key == "inherits" ? "inheritPaths" : key;
            merge_list_op_field(layer_, path, field, arc_list_op(parse_arc_items(value), keyword));
        } else if (key == "subLayers") {
            StringArray paths;
            for (ArcItem& item : parse_arc_items(value)) {
                if (!item.asset.empty()) paths.items.push_back(std::move(item.asset));
            }
            add_field(layer_, path, "subLayers", std::move(paths));
        } else if (key == "variants") {
            add_field(layer_, path, "variantSelection", parse_variants(value));
        } else {
            add_field(layer_, path, std::string(key), parse_value(value));
        }
    }

    UsdaError prim(const std::string& parent, std::int64_t specifier, int depth) {
        c_.skip();
        std::string_view type;
        if (c_.peek() != '"') {
            type = c_.word();
            c_.skip();
        }
        const std::string name = c_.quoted();
        const std::string path = parent == "/" ? "/" + name : parent + "/" + name;
        set_spec_kind(layer_, path, SpecKind::Prim);
        add_field(layer_, path, "specifier", specifier);
        if (!type.empty()) add_field(layer_, path, "typeName", TokenText{std::string(type)});
        c_.skip();
        if (c_.peek() == '(') {
            metadata(path);
            c_.skip();
        }
        if (c_.peek() != '{') return UsdaError::NotUsda;
        ++c_.at;
        return block(path, depth + 1);
    }

    UsdaError variant_set(const std::string& parent, int depth) {
        c_.skip();
        const std::string set = c_.quoted();
        c_.skip();
        if (c_.peek() == '=') {
            ++c_.at;
            c_.skip();
        }
        if (c_.peek() != '{') return UsdaError::NotUsda;
        ++c_.at;
        while (true) {
            c_.skip();
            if (c_.done()) return UsdaError::UnclosedPrim;
            if (c_.peek() == '}') {
                ++c_.at;
                return UsdaError::NotUsda;
            }
            if (c_.peek() != '"') {
                ++c_.at;
                continue;
            }
            const std::string variant = c_.quoted();
            c_.skip();
            if (c_.peek() != '{') continue;
            ++c_.at;
            const std::string path = fmt::format("{}/{{{}={}}}", parent == "/" ? "" : parent, set, variant);
            if (const UsdaError status = block(path, depth + 1); status != UsdaError::NotUsda) return status;
        }
    }

    void property(const std::string& parent, std::string_view first) {
        std::string_view type;
        std::string_view name = first;
        std::size_t words = 1;
        while (true) {
            c_.skip();
            if (!is_word_start(c_.peek())) break;
            type = name;
            name = c_.word();
            ++words;
        }
        if (words < 2) return;
        const std::string path = parent + "." + std::string(name);
        set_spec_kind(layer_, path, SpecKind::Attribute);
        add_field(layer_, path, "typeName", TokenText{std::string(type)});
        c_.skip();
        if (c_.peek() == '=') {
            ++c_.at;
            c_.skip();
            add_field(layer_, path, "default", parse_value(c_.value_text()));
        }
        c_.skip();
        if (c_.peek() == '(') metadata(path);
    }

    UsdLayer& layer_;
    Cursor c_;
};

}  // namespace

std::expected<UsdLayer, UsdaError> parse_usda_layer(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!utf8::is_valid(text)) return std::unexpected(UsdaError::NotUtf8);
    UsdLayer layer;
    set_spec_kind(layer, "/", SpecKind::PseudoRoot);
    Parser parser(layer, text);
    const std::size_t lf = text.find('\n');
    parser.cursor().at = lf == std::string_view::npos ? text.size() : lf + 1;
    parser.cursor().skip();
    if (parser.cursor().peek() == '(') parser.metadata("/");
    if (const UsdaError status = parser.block("/", 0); status != UsdaError::NotUsda) return std::unexpected(status);
    return layer;
}

}  // namespace nuvra::video::splat::usd
