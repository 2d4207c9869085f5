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

#include "playlist/list_file/list_file.h"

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

// Hands one item to a format reader: Start to `on_start`, End to `on_end`, Text appended to `text`.
template <class Reader>
void dispatch_xml_item(Reader& reader, const XmlItem& item, std::string& text) {
    if (const auto* start = std::get_if<XmlElement>(&item)) reader.on_start(*start);
    else if (const auto* end = std::get_if<XmlEnd>(&item)) reader.on_end(end->name);
    else text += std::get<XmlText>(item).text;
}

// Gives `entry` its first location as the path and the others as alternates.
void set_locations(ListFileEntry& entry, std::vector<std::string> locations);

// Runs the tokenizer over `text` and feeds every item to `step`; a read error ends the loop with a
// debug message naming the byte where it broke off.
void read_xml_items(std::string_view text, const std::function<void(const XmlItem&)>& step);

}  // namespace nuvra::playlist::list_file::internal
