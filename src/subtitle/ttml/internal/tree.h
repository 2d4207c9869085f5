// The element tree of a TTML document: tags with their namespace classes, built by the tolerant
// tokenizer with a nesting limit. Mismatched end tags close the innermost element and unclosed
// elements are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "subtitle/ttml/internal/model.h"
#include "core/xml.h"

namespace nuvra::subtitle::ttml {

using NamespaceBinding = std::pair<std::string, std::string>;  // (prefix, URI); "" is the default

std::pair<std::string_view, std::string_view> split_qualified_name(std::string_view name);
TtmlNamespace resolve_ttml_prefix(std::string_view prefix, const std::vector<NamespaceBinding>& bindings);
// Pushes the tag's namespace declarations onto `bindings` and classifies its name and attributes.
TtmlElement parse_ttml_element(const xml::Event& tag, std::vector<NamespaceBinding>& bindings);

// The root element (none for a document without elements), or the broken-XML or nesting error.
Result<std::optional<TtmlElement>> build_ttml_tree(std::string_view text);

}  // namespace nuvra::subtitle::ttml
