// The XSPF reader: tracks of the trackList with their locations (resolved against xml:base and
// percent-decoded when they are not URLs), titles and VLC options.
#include "core/utf8.h"
#include "playlist/list_file/internal.h"
#include "playlist/list_file/list_file.h"
#include "playlist/list_file/xml_reading.h"

namespace nuvra::playlist::list_file {
namespace {

using internal::find_attr;
using internal::trimmed_text;
using internal::XmlElement;
using internal::XmlEnd;
using internal::XmlItem;
using internal::XmlText;

struct OpenElement {
    std::string name;
    std::optional<std::string> base;
    bool is_vlc_extension = false;
};

bool is_absolute_location(std::string_view location) {
    if (has_url_scheme(location)) return true;
    if (location.starts_with('/') || location.starts_with('\\')) return true;
    const auto first = location.empty() ? '\0' : location[0];
    const bool is_letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return location.size() >= 2 && is_letter && location[1] == ':';
}

// The location joined to one xml:base and normalised.
std::string apply_base(std::string_view location, std::string_view base) {
    base = base.substr(0, base.find_first_of("?#"));
    std::string_view prefix, path = base;
    if (const std::size_t scheme_end = base.find("://"); scheme_end != std::string_view::npos && has_url_scheme(base)) {
        const std::size_t slash = base.find('/', scheme_end + 3);
        prefix = base.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : base.substr(slash);
    }
    std::string directory;
    if (const std::size_t last = path.rfind('/'); last != std::string_view::npos) directory = path.substr(0, last + 1);
    else if (!prefix.empty()) directory = "/";
    const std::string joined = directory + std::string(location);

    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (true) {
        const std::size_t slash = rest.find('/');
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const bool is_rooted = !prefix.empty() || joined.starts_with('/');
    std::vector<std::string_view> kept;
    for (const std::string_view segment : segments) {
        if (segment == ".") continue;
        if (segment == "..") {
            if (!kept.empty() && !kept.back().empty() && kept.back() != "..") kept.pop_back();
            else if (!is_rooted) kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    if (segments.back() == "." || segments.back() == "..") kept.emplace_back();
    std::string normalised(prefix);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) normalised += '/';
        normalised += kept[i];
    }
    return normalised;
}

class XspfReader {
public:
    void step(const XmlItem& item) { internal::dispatch_xml_item(*this, item, text_); }
    std::vector<ListFileEntry> entries;

    void on_start(const XmlElement& element) {
        text_.clear();
        bool is_vlc = false;
        if (element.name == "extension") {
            const auto application = find_attr(element, "application");
            is_vlc = application && *application == kVlcExtension;
        }
        if (element.name == "track" && !stack_.empty() && stack_.back().name == "tracklist") pending_ = Pending{};
        const auto base = find_attr(element, "xml:base");
        stack_.push_back({element.name, base ? std::optional<std::string>(*base) : std::nullopt, is_vlc});
    }

    void on_end(const std::string& name) {
        std::size_t found = stack_.size();
        while (found > 0 && stack_[found - 1].name != name) --found;
        if (found == 0) return;
        const std::size_t m = found - 1;
        const std::string parent = m > 0 ? stack_[m - 1].name : std::string();
        const std::string text = std::exchange(text_, {});
        if (name == "title") {
            if (pending_ && parent == "track") pending_->entry.title = trimmed_text(text);
        } else if (name == "location") {
            if (parent == "track" && pending_) pending_->locations.push_back(resolve(utf8::trim(text), m));
        } else if (name == "option") {
            bool is_inside_vlc = false;
            for (std::size_t i = 0; i < m; ++i) is_inside_vlc = is_inside_vlc || stack_[i].is_vlc_extension;
            if (pending_ && is_inside_vlc) apply_vlc_option(utf8::trim(text), pending_->entry);
        } else if (name == "track" && pending_) {
            Pending done = std::move(*pending_);
            pending_.reset();
            if (!done.locations.empty() && entries.size() <= kMaxListEntries) {
                internal::set_locations(done.entry, std::move(done.locations));
                entries.push_back(std::move(done.entry));
            }
        }
        stack_.resize(m);
    }

private:
    struct Pending {
        ListFileEntry entry;
        std::vector<std::string> locations;
    };

    // Resolves a location against the xml:base attributes from element `m` outwards.
    std::string resolve(std::string_view text, std::size_t m) const {
        std::string location(text);
        for (std::size_t i = m + 1; i-- > 0;) {
            if (!stack_[i].base) continue;
            if (is_absolute_location(location)) break;
            location = apply_base(location, *stack_[i].base);
        }
        if (!has_url_scheme(location)) {
            if (auto decoded = percent_decode(location); decoded && utf8::is_valid(*decoded)) location = std::move(*decoded);
        }
        return location;
    }

    std::vector<OpenElement> stack_;
    std::string text_;
    std::optional<Pending> pending_;
};

}  // namespace

std::vector<ListFileEntry> read_xspf(std::string_view text) {
    XspfReader reader;
    internal::read_xml_items(text, [&](const XmlItem& item) { reader.step(item); });
    return std::move(reader.entries);
}

}  // namespace nuvra::playlist::list_file
