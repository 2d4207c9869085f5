// The reading loop of the XML lists and the ASX and WPL/SMIL readers.
#include <limits>

#include "core/ascii.h"
#include "core/xml.h"
#include "logging/logging.h"
#include "playlist/list_file/internal.h"
#include "playlist/list_file/list_file.h"
#include "playlist/list_file/xml_reading.h"

namespace nuvra::playlist::list_file {
namespace internal {
namespace {

constexpr const char* kLogTarget = "nuvra::playlist";

std::string normalised_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

XmlElement element_of(const xml::Event& event) {
    XmlElement element{xml_local_name(event.name), {}};
    for (const xml::Attribute& attribute : event.attributes)
        element.attrs.emplace_back(ascii::to_lower(attribute.name), attribute.value);
    return element;
}

}  // namespace

std::string xml_local_name(std::string_view name) {
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return ascii::to_lower(name);
}

std::optional<std::string_view> find_attr(const XmlElement& element, std::string_view key) {
    for (const auto& [k, v] : element.attrs)
        if (k == key) return v;
    return std::nullopt;
}

void set_locations(ListFileEntry& entry, std::vector<std::string> locations) {
    entry.path = std::move(locations.front());
    entry.alternates.assign(std::make_move_iterator(locations.begin() + 1), std::make_move_iterator(locations.end()));
}

void read_xml_items(std::string_view text, const std::function<void(const XmlItem&)>& step) {
    xml::Tokenizer tokenizer(text);
    xml::Event event;
    xml::Error error;
    while (true) {
        if (!tokenizer.next(event, error)) {
            NUVRA_LOG_DEBUG(kLogTarget, "playlist: XML list breaks off at byte {}: {}", error.position, error.message);
            return;
        }
        switch (event.kind) {
        case xml::Event::Kind::End: return;
        case xml::Event::Kind::StartTag: step(element_of(event)); break;
        case xml::Event::Kind::EmptyTag:
            step(element_of(event));
            step(XmlEnd{xml_local_name(event.name)});
            break;
        case xml::Event::Kind::EndTag: step(XmlEnd{xml_local_name(event.name)}); break;
        case xml::Event::Kind::Text:
            step(XmlText{event.is_cdata ? event.text : normalised_line_ends(event.text)});
            break;
        }
    }
}

}  // namespace internal

namespace {

using internal::find_attr;
using internal::trimmed_text;
using internal::XmlElement;
using internal::XmlEnd;
using internal::XmlItem;
using internal::XmlText;

struct AsxPending {
    ListFileEntry entry;
    std::vector<std::string> refs;
    std::optional<ClipTime> start;
    std::optional<ClipTime> duration;
};

std::optional<ClipTime> clip_sum(ClipTime a, ClipTime b) {
    ClipTime sum;
    std::uint32_t nanos = a.nanos + b.nanos;
    std::uint64_t carry = nanos >= 1'000'000'000u ? 1 : 0;
    sum.nanos = nanos - static_cast<std::uint32_t>(carry * 1'000'000'000u);
    if (__builtin_add_overflow(a.secs, b.secs, &sum.secs) || __builtin_add_overflow(sum.secs, carry, &sum.secs))
        return std::nullopt;
    return sum;
}

class AsxReader {
public:
    void step(const XmlItem& item) { internal::dispatch_xml_item(*this, item, text_); }
    std::vector<ListFileEntry> result;

    void on_start(const XmlElement& element) {
        text_.clear();
        const std::string& name = element.name;
        if (name == "entry") {
            pending_ = AsxPending{};
        } else if (name == "ref" && pending_) {
            if (const auto href = find_attr(element, "href"))
                if (auto location = trimmed_text(*href)) pending_->refs.push_back(std::move(*location));
        } else if ((name == "starttime" || name == "duration") && pending_) {
            const auto value = find_attr(element, "value");
            (name == "starttime" ? pending_->start : pending_->duration) =
                value ? parse_asx_time(*value) : std::nullopt;
        } else if (name == "entryref") {
            const auto href = find_attr(element, "href");
            auto location = href ? trimmed_text(*href) : std::nullopt;
            if (location && result.size() <= kMaxListEntries) result.push_back(ListFileEntry{.path = std::move(*location)});
        }
    }

    void on_end(const std::string& name) {
        if (name == "title" && pending_) {
            pending_->entry.title = trimmed_text(text_);
        } else if (name == "entry" && pending_) {
            AsxPending done = std::move(*pending_);
            pending_.reset();
            if (done.refs.empty() || result.size() > kMaxListEntries) return;
            internal::set_locations(done.entry, std::move(done.refs));
            if (done.start || done.duration) {
                const ClipTime start = done.start.value_or(ClipTime{});
                done.entry.clip = ClipRange{start, done.duration ? clip_sum(start, *done.duration) : std::nullopt};
            }
            result.push_back(std::move(done.entry));
        }
    }

private:
    std::optional<AsxPending> pending_;
    std::string text_;
};

}  // namespace

std::vector<ListFileEntry> read_asx(std::string_view text) {
    AsxReader reader;
    internal::read_xml_items(text, [&](const XmlItem& item) { reader.step(item); });
    return std::move(reader.result);
}

std::vector<ListFileEntry> read_smil(std::string_view text) {
    std::vector<ListFileEntry> result;
    internal::read_xml_items(text, [&](const XmlItem& item) {
        const auto* element = std::get_if<XmlElement>(&item);
        if (!element || element->name != "media" || result.size() > kMaxListEntries) return;
        const auto src = find_attr(*element, "src");
        auto location = src ? trimmed_text(*src) : std::nullopt;
        if (!location) return;
        const auto title_attr = find_attr(*element, "tracktitle");
        const auto artist_attr = find_attr(*element, "trackartist");
        const auto title = title_attr ? trimmed_text(*title_attr) : std::nullopt;
        const auto artist = artist_attr ? trimmed_text(*artist_attr) : std::nullopt;
        ListFileEntry entry{.path = std::move(*location)};
        if (title) entry.title = artist ? *artist + " - " + *title : *title;
        result.push_back(std::move(entry));
    });
    return result;
}

std::optional<ClipTime> parse_asx_time(std::string_view text) {
    text = ascii::trim(text);
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            fields.push_back(text);
            break;
        }
        fields.push_back(text.substr(colon + 1));
        text = text.substr(0, colon);
        if (fields.size() == 3) return std::nullopt;  // a fourth field remains
    }
    auto seconds = parse_clip_seconds(fields[0]);
    if (!seconds || fields[0].empty()) return std::nullopt;
    std::uint64_t total = seconds->secs;
    constexpr std::uint64_t kFactors[] = {60, 3600};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string_view field = ascii::trim(fields[i]);
        const auto value = internal::parse_unsigned(field, std::numeric_limits<std::uint64_t>::max());
        std::uint64_t product = 0;
        if (!value || __builtin_mul_overflow(*value, kFactors[i - 1], &product) ||
            __builtin_add_overflow(total, product, &total))
            return std::nullopt;
    }
    return ClipTime{total, seconds->nanos};
}

}  // namespace nuvra::playlist::list_file
