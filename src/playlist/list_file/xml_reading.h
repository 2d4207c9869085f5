// The XML list readers' common loop: events of the tolerant tokenizer turned into items (Start
// with a lower-case local name and attributes, End, Text) and fed to a format's step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nuvra::playlist::list_file::internal {

struct XmlElement {
    std::string name;                                       // local name, ASCII lower case
    std::vector<std::pair<std::string, std::string>> attrs;  // keys lower case, prefix kept
};
struct XmlEnd {
    std::string name;
};
struct XmlText {
    std::string text;
};
using XmlItem = std::variant<XmlElement, XmlEnd, XmlText>;

// The local name of a tag name: cut after its last ":", ASCII lower case.
std::string xml_local_name(std::string_view name);
// The value of the first attribute with `key`.
std::optional<std::string_view> find_attr(const XmlElement& element, std::string_view key);

// Runs the tokenizer over `text` and feeds every item to `step`; a read error ends the loop with a
// debug message naming the byte where it broke off.
void read_xml_items(std::string_view text, const std::function<void(const XmlItem&)>& step);

}  // namespace nuvra::playlist::list_file::internal
