#include "subtitle/ttml/internal/tree.h"

#include <array>

#include <fmt/core.h>

namespace nuvra::subtitle::ttml {
namespace {

constexpr std::string_view kTtmlNamespace = "http://www.w3.org/ns/ttml";
constexpr std::array<std::string_view, 3> kDfxpNamespaces = {
    "http://www.w3.org/2006/02/ttaf1", "http://www.w3.org/2006/04/ttaf1", "http://www.w3.org/2006/10/ttaf1"};

TtmlNamespace classify_uri(std::string_view uri) {
    std::string_view rest;
    if (uri.starts_with(kTtmlNamespace)) {
        rest = uri.substr(kTtmlNamespace.size());
    } else {
        bool found = false;
        for (std::string_view base : kDfxpNamespaces) {
            if (uri.starts_with(base)) {
                rest = uri.substr(base.size());
                found = true;
                break;
            }
        }
        if (!found) return TtmlNamespace::Other;
    }
    if (rest.empty()) return TtmlNamespace::Tt;
    if (rest == "#style" || rest == "#styling") return TtmlNamespace::Styling;
    if (rest == "#parameter") return TtmlNamespace::Parameter;
    return TtmlNamespace::Other;
}

TtmlElementKind element_kind(std::string_view local, std::string& other_name) {
    static constexpr std::array<std::pair<std::string_view, TtmlElementKind>, 12> kKinds = {{
        {"tt", TtmlElementKind::Tt}, {"head", TtmlElementKind::Head}, {"body", TtmlElementKind::Body},
        {"div", TtmlElementKind::Div}, {"p", TtmlElementKind::P}, {"span", TtmlElementKind::Span},
        {"br", TtmlElementKind::Br}, {"style", TtmlElementKind::Style}, {"region", TtmlElementKind::Region},
        {"set", TtmlElementKind::Set}, {"animate", TtmlElementKind::Animate}, {"initial", TtmlElementKind::Initial},
    }};
    for (const auto& [name, kind] : kKinds)
        if (local == name) return kind;
    if (local == "layout" || local == "styling") other_name = std::string(local);
    return TtmlElementKind::Other;
}

// Adds finished content to the innermost open element, or makes the first element the root.
void append_ttml_child(std::vector<TtmlElement>& open, std::optional<TtmlElement>& root, TtmlContent content) {
    if (open.empty()) {
        if (auto* e = std::get_if<TtmlElement>(&content.value); e && !root) root = std::move(*e);
        return;
    }
    auto& children = open.back().children;
    if (auto* text = std::get_if<std::string>(&content.value); text && !children.empty()) {
        if (auto* previous = std::get_if<std::string>(&children.back().value)) {
            *previous += *text;
            return;
        }
    }
    children.push_back(std::move(content));
}

void close_innermost(std::vector<TtmlElement>& open, std::vector<NamespaceBinding>& bindings,
                     std::optional<TtmlElement>& root) {
    TtmlElement element = std::move(open.back());
    open.pop_back();
    bindings.resize(bindings.size() - element.binding_count);
    append_ttml_child(open, root, TtmlContent{std::move(element)});
}

}  // namespace

const std::string* TtmlElement::attribute(TtmlNamespace ns_class, std::string_view local) const {
    for (const TtmlAttribute& a : attributes)
        if (a.ns == ns_class && a.local_name == local) return &a.value;
    return nullptr;
}

std::pair<std::string_view, std::string_view> split_qualified_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

TtmlNamespace resolve_ttml_prefix(std::string_view prefix, const std::vector<NamespaceBinding>& bindings) {
    if (prefix == "xml") return TtmlNamespace::Xml;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->first == prefix) return classify_uri(it->second);
    if (prefix.empty() || prefix == "tt") return TtmlNamespace::Tt;
    if (prefix == "tts") return TtmlNamespace::Styling;
    if (prefix == "ttp") return TtmlNamespace::Parameter;
    return TtmlNamespace::Other;
}

TtmlElement parse_ttml_element(const xml::Event& tag, std::vector<NamespaceBinding>& bindings) {
    TtmlElement e;
    for (const xml::Attribute& a : tag.attributes) {
        if (a.name == "xmlns") {
            bindings.emplace_back("", a.value);
            ++e.binding_count;
        } else if (a.name.starts_with("xmlns:")) {
            bindings.emplace_back(a.name.substr(6), a.value);
            ++e.binding_count;
        }
    }
    for (const xml::Attribute& a : tag.attributes) {
        if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
        const auto [prefix, local] = split_qualified_name(a.name);
        const TtmlNamespace ns = prefix.empty() ? TtmlNamespace::None : resolve_ttml_prefix(prefix, bindings);
        e.attributes.push_back({std::string(local), a.value, ns});
    }
    const auto [prefix, local] = split_qualified_name(tag.name);
    if (resolve_ttml_prefix(prefix, bindings) == TtmlNamespace::Tt) e.kind = element_kind(local, e.other_name);
    return e;
}

Result<std::optional<TtmlElement>> build_ttml_tree(std::string_view text) {
    xml::Tokenizer tokenizer(text);
    std::vector<TtmlElement> open;
    std::vector<NamespaceBinding> bindings;
    std::optional<TtmlElement> root;
    xml::Event event;
    xml::Error error;
    for (;;) {
        if (!tokenizer.next(event, error))
            return fail(ErrorKind::InvalidData, fmt::format("broken TTML at byte {}: {}", error.position, error.message));
        switch (event.kind) {
        case xml::Event::Kind::End:
            while (!open.empty()) close_innermost(open, bindings, root);
            return root;
        case xml::Event::Kind::StartTag:
            if (open.size() >= kMaxNesting)
                return fail(ErrorKind::InvalidData, fmt::format("TTML nested deeper than {} elements", kMaxNesting));
            open.push_back(parse_ttml_element(event, bindings));
            break;
        case xml::Event::Kind::EmptyTag: {
            TtmlElement e = parse_ttml_element(event, bindings);
            bindings.resize(bindings.size() - e.binding_count);
            append_ttml_child(open, root, TtmlContent{std::move(e)});
            break;
        }
        case xml::Event::Kind::EndTag:
            if (open.empty())
                return fail(ErrorKind::InvalidData,
                            fmt::format("broken TTML at byte {}: end tag </{}> without an open element", tokenizer.event_start(), event.name));
            close_innermost(open, bindings, root);
            break;
        case xml::Event::Kind::Text:
            append_ttml_child(open, root, TtmlContent{std::move(event.text)});
            break;
        }
    }
}

}  // namespace nuvra::subtitle::ttml
