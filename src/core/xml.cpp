#include "core/xml.h"

#include <charconv>
#include <cstdint>

#include "core/utf8.h"

namespace nuvra::xml {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool append_reference(std::string& out, std::string_view name) {
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "apos") out += '\'';
    else if (name == "quot") out += '"';
    else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        utf8::append(out, cp);
    } else {
        return false;
    }
    return true;
}

// Attributes: name = "value" | 'value'; anything malformed is skipped up to the next blank.
void read_attributes(std::string_view body, std::vector<Attribute>& out) {
    std::size_t k = 0;
    while (k < body.size()) {
        while (k < body.size() && is_xml_space(body[k])) ++k;
        const std::size_t attr_start = k;
        while (k < body.size() && is_name_char(body[k])) ++k;
        const std::string_view name = body.substr(attr_start, k - attr_start);
        std::size_t v = k;
        while (v < body.size() && is_xml_space(body[v])) ++v;
        bool ok = !name.empty() && is_name_start(name[0]) && v < body.size() && body[v] == '=';
        if (ok) {
            ++v;
            while (v < body.size() && is_xml_space(body[v])) ++v;
            ok = v < body.size() && (body[v] == '"' || body[v] == '\'');
        }
        if (!ok) {
            if (k == attr_start) ++k;
            while (k < body.size() && !is_xml_space(body[k])) ++k;
            continue;
        }
        const char q = body[v];
        const std::size_t end = body.find(q, v + 1);
        if (end == std::string_view::npos) break;
        out.push_back({std::string(name), resolve_references(body.substr(v + 1, end - v - 1))});
        k = end + 1;
    }
}

}  // namespace

std::string resolve_references(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const std::size_t semi = raw.find(';', amp + 1);
        const std::size_t next_amp = raw.find('&', amp + 1);
        if (semi == std::string_view::npos || (next_amp != std::string_view::npos && next_amp < semi) ||
            !append_reference(out, raw.substr(amp + 1, semi - amp - 1))) {
            out += '&';  // not a reference this reader resolves: kept as written
            i = amp + 1;
            continue;
        }
        i = semi + 1;
    }
    return out;
}

bool Tokenizer::next(Event& event, Error& error) {
    event = Event{};
    for (;;) {
        event_start_ = pos_;
        if (pos_ >= in_.size()) return true;
        if (in_[pos_] != '<') {
            const std::size_t lt = in_.find('<', pos_);
            const std::size_t end = lt == std::string_view::npos ? in_.size() : lt;
            event.kind = Event::Kind::Text;
            event.text = resolve_references(in_.substr(pos_, end - pos_));
            pos_ = end;
            return true;
        }
        bool produced = false;
        if (!read_markup(event, error, produced)) return false;
        if (produced) return true;
    }
}

bool Tokenizer::skip_until(std::string_view terminator, const char* what, Error& error) {
    const std::size_t end = in_.find(terminator, pos_);
    if (end == std::string_view::npos) {
        error = {pos_, std::string("unterminated ") + what};
        return false;
    }
    pos_ = end + terminator.size();
    return true;
}

// "<!DOCTYPE ...>" with an optional internal subset in brackets; nothing of it is interpreted.
bool Tokenizer::skip_declaration(Error& error) {
    const std::size_t start = pos_;
    int bracket_depth = 0;
    char quote = 0;
    for (std::size_t i = pos_ + 2; i < in_.size(); ++i) {
        const char c = in_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++bracket_depth;
        } else if (c == ']') {
            --bracket_depth;
        } else if (c == '>' && bracket_depth <= 0) {
            pos_ = i + 1;
            return true;
        }
    }
    error = {start, "unterminated declaration"};
    return false;
}

// Markup at '<': comments, declarations and processing instructions are skipped (`produced`
// stays false); CDATA and tags produce an event.
bool Tokenizer::read_markup(Event& event, Error& error, bool& produced) {
    const std::string_view rest = in_.substr(pos_);
    if (rest.starts_with("<!--")) {
        pos_ += 4;
        return skip_until("-->", "comment", error);
    }
    if (rest.starts_with("<![CDATA[")) {
        const std::size_t end = in_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) {
            error = {pos_, "unterminated CDATA section"};
            return false;
        }
        event.kind = Event::Kind::Text;
        event.text = std::string(in_.substr(pos_ + 9, end - pos_ - 9));
        event.is_cdata = true;
        pos_ = end + 3;
        produced = true;
        return true;
    }
    if (rest.starts_with("<!")) return skip_declaration(error);
    if (rest.starts_with("<?")) return skip_until("?>", "processing instruction", error);
    produced = true;
    return read_tag(event, error);
}

bool Tokenizer::read_tag(Event& event, Error& error) {
    const std::size_t start = pos_;
    const bool is_end = in_.substr(pos_).starts_with("</");
    std::size_t i = pos_ + (is_end ? 2 : 1);
    if (i >= in_.size() || !is_name_start(in_[i])) {
        error = {start, is_end ? "malformed end tag" : "'<' does not start a tag"};
        return false;
    }
    const std::size_t name_start = i;
    while (i < in_.size() && is_name_char(in_[i])) ++i;
    event.name = std::string(in_.substr(name_start, i - name_start));
    // Find the tag's end outside quoted values.
    char quote = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t k = i; k < in_.size(); ++k) {
        if (quote) {
            if (in_[k] == quote) quote = 0;
        } else if (in_[k] == '"' || in_[k] == '\'') {
            quote = in_[k];
        } else if (in_[k] == '>') {
            close = k;
            break;
        } else if (in_[k] == '<') {
            break;
        }
    }
    if (close == std::string_view::npos) {
        error = {start, "unterminated tag"};
        return false;
    }
    std::string_view body = in_.substr(i, close - i);
    pos_ = close + 1;
    if (is_end) {
        event.kind = Event::Kind::EndTag;
        return true;
    }
    const bool empty = body.ends_with('/');
    if (empty) body.remove_suffix(1);
    event.kind = empty ? Event::Kind::EmptyTag : Event::Kind::StartTag;
    read_attributes(body, event.attributes);
    return true;
}

}  // namespace nuvra::xml
