#include "playlist/list_file/writer.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/replace_file.h"
#include "core/url/nuvra_uri.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {
namespace {

namespace fs = std::filesystem;
using Format = PlaylistFormat;

const PlaylistFormatInfo kFormats[] = {
    {"M3U8", {"m3u8", "m3u"}, false, false},
    {"XSPF (VLC)", {"xspf"}, false, false},
    {"PLS", {"pls"}, true, false},
    {"ASX (Windows Media)", {"asx", "wax", "wvx"}, true, false},
    {"WPL (Windows Media Player)", {"wpl"}, true, false},
    {"MPC-HC", {"mpcpl"}, true, false},
    {"PotPlayer", {"dpl"}, true, true},
};

struct WorkEntry {
    std::string locator;  // valid UTF-8
    std::optional<std::string> title;
    std::optional<ClipRange> clip;
};

bool can_hold_clips(Format format) { return format == Format::M3u8 || format == Format::Xspf || format == Format::Asx; }

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string line_breaks_to_spaces(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string percent_encode_segment(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
            c == ':' || c == '_' || c == '~')
            out += c;
        else
            out += fmt::format("%{:02X}", b);
    }
    return out;
}

// A stream address as a saved list keeps it: no user information, passwords or secret values.
std::string stored_stream(std::string_view text) { return url::strip_url_secrets(text); }

fs::path absolute_or_same(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

// The path relative to `folder` when it lies inside it, else its absolute form.
struct RelativePath {
    bool is_relative = false;
    fs::path path;
};
RelativePath path_relative_to_folder(const fs::path& path, const fs::path& folder) {
    const fs::path absolute = absolute_or_same(path);
    const fs::path base = absolute_or_same(folder);
    if (base.empty()) return {false, absolute};
    auto p = absolute.begin();
    for (auto f = base.begin(); f != base.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator of the folder
        if (p == absolute.end() || *p != *f) return {false, absolute};
    }
    fs::path rest;
    for (; p != absolute.end(); ++p) rest /= *p;
    if (rest.empty()) return {false, absolute};
    return {true, rest};
}

RelativePath relative_entry_path(const fs::path& path, const fs::path& folder) {
    RelativePath result = path_relative_to_folder(path, folder);
    if (result.is_relative && result.path.string().find('#') != std::string::npos)
        return {false, absolute_or_same(path)};
    return result;
}

std::string list_entry_location(const std::string& locator, const fs::path& folder) {
    if (url::is_stream_locator(locator)) return stored_stream(locator);
    return utf8::sanitize(relative_entry_path(locator, folder).path.string());
}

// Step 1: entries of formats without clips lose them (a run of clips of one file becomes one
// entry); app links whose headers the format cannot say become their target URL.
std::vector<WorkEntry> prepare(std::span<const PlaylistEntry> entries, Format format, PlaylistSaveOutcome& outcome) {
    std::vector<WorkEntry> work;
    std::optional<fs::path> run;
    for (const PlaylistEntry& entry : entries) {
        WorkEntry item{utf8::sanitize(entry.locator), entry.title, entry.clip};
        if (!can_hold_clips(format) && entry.clip) {
            ++outcome.simplified;
            if (run && *run == fs::path(entry.locator)) continue;
            run = fs::path(entry.locator);
            work.push_back(WorkEntry{item.locator, std::nullopt, std::nullopt});
            continue;
        }
        run.reset();
        if (format != Format::M3u8 && format != Format::Xspf && url::is_stream_locator(item.locator)) {
            if (auto request = url::parse_app_uri(item.locator); request && !request->headers.empty()) {
                item.locator = request->url;
                ++outcome.simplified;
            }
        }
        work.push_back(std::move(item));
    }
    return work;
}

class TextBuilder {
public:
    explicit TextBuilder(bool is_crlf) : is_crlf_(is_crlf) {}
    void line(std::string_view text) {
        out_ += text;
        out_ += is_crlf_ ? "\r\n" : "\n";
    }
    std::string take() && { return std::move(out_); }
    std::string& raw() { return out_; }

private:
    std::string out_;
    bool is_crlf_;
};

std::int64_t extinf_length(const std::optional<ClipRange>& clip) {
    if (!clip || !clip->stop) return -1;
    const double start = static_cast<double>(clip->start.secs) + clip->start.nanos / 1e9;
    const double stop = static_cast<double>(clip->stop->secs) + clip->stop->nanos / 1e9;
    const double length = std::max(0.0, stop - start);
    if (length >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(length));
}

void write_m3u(const std::vector<WorkEntry>& work, const fs::path& folder, TextBuilder& out, PlaylistSaveOutcome& outcome) {
    out.line("#EXTM3U");
    for (const WorkEntry& entry : work) {
        std::string location;
        std::vector<std::pair<std::string, std::string>> options;
        if (url::is_stream_locator(entry.locator)) {
            url::PlaylistLocator stream = url::app_uri_playlist_options(entry.locator);
            location = stored_stream(stream.locator);
            options = std::move(stream.options);
        } else {
            const RelativePath relative = relative_entry_path(entry.locator, folder);
            location = utf8::sanitize(relative.path.string());
            std::size_t first = 0;
            if (relative.is_relative && !location.empty() && utf8::is_white_space(utf8::next_code_point(location, first)))
                location = "./" + location;
        }
        if (has_line_break(location)) {
            ++outcome.skipped;
            continue;
        }
        if (entry.title || entry.clip)
            out.line(fmt::format("#EXTINF:{},{}", extinf_length(entry.clip), line_breaks_to_spaces(entry.title.value_or(""))));
        if (entry.clip) {
            out.line("#EXTVLCOPT:start-time=" + format_clip_seconds(entry.clip->start.secs, entry.clip->start.nanos));
            if (entry.clip->stop)
                out.line("#EXTVLCOPT:stop-time=" + format_clip_seconds(entry.clip->stop->secs, entry.clip->stop->nanos));
        }
        for (const auto& [name, value] : options) out.line("#EXTVLCOPT:" + name + "=" + line_breaks_to_spaces(value));
        out.line(location);
    }
}

std::string xspf_location(const WorkEntry& entry, const fs::path& folder,
                          std::vector<std::pair<std::string, std::string>>& options) {
    if (url::is_stream_locator(entry.locator)) {
        url::PlaylistLocator stream = url::app_uri_playlist_options(entry.locator);
        options = std::move(stream.options);
        return stored_stream(stream.locator);
    }
    const RelativePath relative = path_relative_to_folder(entry.locator, folder);
    std::string encoded;
    for (const fs::path& component : relative.path) {
        const std::string text = utf8::sanitize(component.string());
        if (relative.is_relative) {
            if (!encoded.empty()) encoded += '/';
            encoded += text == ".." ? std::string("..") : text == "." || text.empty() ? std::string(".")
                                                                                       : percent_encode_segment(text);
        } else if (text != "/") {
            encoded += '/';
            encoded += percent_encode_segment(text);
        }
    }
    if (relative.is_relative) return encoded;
    return "file://" + (encoded.empty() ? std::string("/") : encoded);
}

void write_xspf(const std::vector<WorkEntry>& work, const fs::path& folder, TextBuilder& out, PlaylistSaveOutcome& outcome) {
    out.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.line(fmt::format("<playlist xmlns=\"{}\" xmlns:vlc=\"{}\" version=\"1\">", kXspfNamespace, kVlcNamespace));
    out.line("\t<trackList>");
    std::uint64_t id = 0;
    for (const WorkEntry& entry : work) {
        if (has_line_break(entry.locator)) {
            ++outcome.skipped;
            continue;
        }
        std::vector<std::pair<std::string, std::string>> options;
        const std::string location = xspf_location(entry, folder, options);
        if (entry.clip) {
            std::vector<std::pair<std::string, std::string>> times{
                {"start-time", format_clip_seconds(entry.clip->start.secs, entry.clip->start.nanos)}};
            if (entry.clip->stop)
                times.emplace_back("stop-time", format_clip_seconds(entry.clip->stop->secs, entry.clip->stop->nanos));
            options.insert(options.begin(), times.begin(), times.end());
        }
        out.line("\t\t<track>");
        out.line("\t\t\t<location>" + escape_xml_text(location) + "</location>");
        if (entry.title) out.line("\t\t\t<title>" + escape_xml_text(line_breaks_to_spaces(*entry.title)) + "</title>");
        if (entry.clip && entry.clip->stop) {
            const auto to_ns = [](ClipTime t) { return static_cast<__int128>(t.secs) * 1'000'000'000 + t.nanos; };
            const __int128 difference = std::max<__int128>(0, to_ns(*entry.clip->stop) - to_ns(entry.clip->start));
            out.line(fmt::format("\t\t\t<duration>{}</duration>", static_cast<std::uint64_t>(difference / 1'000'000)));
        }
        out.line(fmt::format("\t\t\t<extension application=\"{}\">", kVlcExtension));
        out.line(fmt::format("\t\t\t\t<vlc:id>{}</vlc:id>", id));
        for (const auto& [name, value] : options)
            out.line("\t\t\t\t<vlc:option>" + escape_xml_text(name + "=" + line_breaks_to_spaces(value)) + "</vlc:option>");
        out.line("\t\t\t</extension>");
        out.line("\t\t</track>");
        ++id;
    }
    out.line("\t</trackList>");
    out.line("</playlist>");
}

std::uint64_t centiseconds(ClipTime t) {
    const unsigned __int128 ms = static_cast<unsigned __int128>(t.secs) * 1000 + t.nanos / 1'000'000;
    return static_cast<std::uint64_t>((ms + 5) / 10);
}

std::string clock_text(std::uint64_t c) {
    return fmt::format("{:02}:{:02}:{:02}.{:02}", c / 360000, (c % 360000) / 6000, (c % 6000) / 100, c % 100);
}

// The numbered and XML formats that name each entry by its location alone.
void write_located(const std::vector<WorkEntry>& work, const fs::path& folder, const fs::path& target, Format format,
                   TextBuilder& out, PlaylistSaveOutcome& outcome) {
    std::uint64_t n = 0;
    switch (format) {
    case Format::Pls: out.line("[playlist]"); break;
    case Format::Asx:
        out.line("<ASX version=\"3.0\">");
        out.line("  <PARAM NAME=\"encoding\" VALUE=\"utf-8\"/>");
        break;
    case Format::Wpl: {
        std::string stem = target.filename().string();
        if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot != 0) stem.resize(dot);
        out.line("<?wpl version=\"1.0\"?>");
        out.line("<smil>");
        out.line("    <head>");
        out.line("        <meta name=\"Generator\" content=\"Nuvra\"/>");
        out.line("        <title>" + escape_xml_text(line_breaks_to_spaces(utf8::sanitize(stem))) + "</title>");
        out.line("    </head>");
        out.line("    <body>");
        out.line("        <seq>");
        break;
    }
    case Format::MpcHc: out.line("MPCPLAYLIST"); break;
    case Format::Dpl:
        out.raw() += "\xEF\xBB\xBF";
        out.line("DAUMPLAYLIST");
        break;
    default: break;
    }
    for (const WorkEntry& entry : work) {
        const std::string location = list_entry_location(entry.locator, folder);
        if (has_line_break(location)) {
            ++outcome.skipped;
            continue;
        }
        const std::optional<std::string> title =
            entry.title ? std::optional(line_breaks_to_spaces(*entry.title)) : std::nullopt;
        ++n;
        switch (format) {
        case Format::Pls:
            out.line(fmt::format("File{}={}", n, location));
            if (title) out.line(fmt::format("Title{}={}", n, *title));
            break;
        case Format::Asx:
            out.line("  <ENTRY>");
            if (title) out.line("    <TITLE>" + escape_xml_text(*title) + "</TITLE>");
            out.line("    <REF HREF=\"" + escape_xml_text(location) + "\"/>");
            if (entry.clip) {
                const std::uint64_t start = centiseconds(entry.clip->start);
                if (start != 0) out.line("    <STARTTIME VALUE=\"" + clock_text(start) + "\"/>");
                if (entry.clip->stop) {
                    const std::uint64_t stop = centiseconds(*entry.clip->stop);
                    out.line("    <DURATION VALUE=\"" + clock_text(stop > start ? stop - start : 0) + "\"/>");
                }
            }
            out.line("  </ENTRY>");
            break;
        case Format::Wpl:
            if (title) out.line("            <media src=\"" + escape_xml_text(location) + "\" trackTitle=\"" + escape_xml_text(*title) + "\"/>");
            else out.line("            <media src=\"" + escape_xml_text(location) + "\"/>");
            break;
        case Format::MpcHc:
            out.line(fmt::format("{},type,0", n));
            if (title) out.line(fmt::format("{},label,{}", n, *title));
            out.line(fmt::format("{},filename,{}", n, location));
            break;
        case Format::Dpl:
            out.line(fmt::format("{}*file*{}", n, location));
            if (title) out.line(fmt::format("{}*title*{}", n, *title));
            break;
        default: break;
        }
    }
    switch (format) {
    case Format::Pls:
        out.line(fmt::format("NumberOfEntries={}", n));
        out.line("Version=2");
        break;
    case Format::Asx: out.line("</ASX>"); break;
    case Format::Wpl:
        out.line("        </seq>");
        out.line("    </body>");
        out.line("</smil>");
        break;
    default: break;
    }
}

}  // namespace

const PlaylistFormatInfo& playlist_format_info(PlaylistFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return kFormats[index < std::size(kFormats) ? index : 0];
}

std::string format_clip_seconds(std::uint64_t seconds, std::uint32_t nanoseconds) {
    if (nanoseconds == 0) return std::to_string(seconds);
    std::string fraction = fmt::format("{:09}", nanoseconds);
    while (fraction.ends_with('0')) fraction.pop_back();
    return std::to_string(seconds) + "." + fraction;
}

std::string playlist_text(std::span<const PlaylistEntry> entries, const fs::path& target, PlaylistFormat format,
                          PlaylistSaveOutcome& outcome) {
    outcome = {};
    const std::vector<WorkEntry> work = prepare(entries, format, outcome);
    const fs::path folder = target.parent_path();
    TextBuilder out(playlist_format_info(format).is_crlf);
    if (format == Format::M3u8) write_m3u(work, folder, out, outcome);
    else if (format == Format::Xspf) write_xspf(work, folder, out, outcome);
    else write_located(work, folder, target, format, out, outcome);
    return std::move(out).take();
}

Result<PlaylistSaveOutcome> write_playlist(std::span<const PlaylistEntry> entries, const fs::path& target,
                                           PlaylistFormat format) {
    PlaylistSaveOutcome outcome;
    const std::string text = playlist_text(entries, target, format, outcome);
    auto replaced = replace_file(target, text, ReplaceOptions{.mode = 0644});
    if (!replaced) return fail(replaced.error().error.kind, "cannot write the playlist: " + replaced.error().error.message);
    return outcome;
}

}  // namespace nuvra::playlist::list_file
