// What the file browser panel does with its rows: selecting by click and keys with Shift and
// Ctrl, toggling in check mode, activating a row (enter a folder or open files), turning entries
// into the application's open request, accepting a path suggestion, drawing a row's picture and
// selection circle, and the tile zoom step. The browser's listing worker is the panel's: these
// operations leave a listing request in the state for it. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/thumb_atlas.h"
#include "ui/widget/text_input.h"

namespace nuvra::ui::file_browser {

struct BrowserRow {
    std::string path;
    std::uint8_t kind = 0;  // carried into the open request
    bool is_openable = false;  // a file that opens; false for a folder or place that is entered
};

struct PathSuggestion {
    std::string path;
    std::string detail;
    bool is_file = false;
};

struct HeaderPair {
    std::string name, value;
    bool operator==(const HeaderPair&) const = default;
};

struct ServerConnection {
    std::string base_address;
    std::string detail;
    std::vector<HeaderPair> headers;
    bool operator==(const ServerConnection&) const = default;
};

struct OpenEntry {
    std::string path;
    std::uint8_t kind = 0;
    bool operator==(const OpenEntry&) const = default;
};

// Where the opened entries come from: a local folder or a media server.
struct OpenSource {
    std::optional<std::string> folder;
    std::optional<ServerConnection> server;
    bool operator==(const OpenSource&) const = default;
};

struct OpenRequest {
    OpenSource source;
    std::uint8_t mode = 0;
    std::vector<OpenEntry> entries;
};

// A place the panel's listing worker is asked to list.
struct ListingRequest {
    std::string path;
    std::optional<ServerConnection> server;
    bool is_typed = false;  // came from the path box
};

struct FileBrowserState {
    std::vector<BrowserRow> rows;
    std::set<std::uint64_t> selection;
    std::optional<std::uint64_t> anchor;
    std::optional<std::uint64_t> cursor;
    bool scroll_to_cursor = false;
    bool is_check_mode = false;
    std::uint8_t mode = 0;  // 0 and 1 allow several rows, 2 and above one
    std::vector<PathSuggestion> suggestions;
    bool are_suggestions_visible = false;
    std::optional<std::size_t> highlighted_suggestion;
    TextInputState path_box;
    bool is_path_typed = false;
    std::optional<ServerConnection> server;  // while browsing a media server
    bool is_open = false;
    std::optional<ListingRequest> listing;   // for the listing worker
};

struct Modifiers {
    bool shift = false, ctrl = false;
};

void browser_select_row(FileBrowserState& browser, std::uint64_t row, Modifiers modifiers);
void browser_toggle_row(FileBrowserState& browser, std::uint64_t row);
void browser_activate_row(FileBrowserState& browser, std::uint64_t row, std::optional<OpenRequest>& request);
void browser_open_entries(FileBrowserState& browser, std::vector<OpenEntry> entries,
                          std::optional<OpenRequest>& request);
void browser_accept_suggestion(FileBrowserState& browser, std::size_t index, std::optional<OpenRequest>& request,
                               Instant now);
// The selected rows in ascending order; indexes past the end are skipped.
std::vector<OpenEntry> browser_selected_entries(const FileBrowserState& browser);
// Closes the browser: pending listing, path box focus and suggestions dropped.
void reset_file_browser(FileBrowserState& browser);

struct ThumbKey {
    std::string path;
    std::optional<std::uint64_t> extra;
    std::uint8_t first = 0, second = 0;
    std::uint64_t hash = 0;
};
// SipHash-1-3 (zero keys) of the path's components, the optional value and the two enumerations.
ThumbKey thumb_key_hash(ThumbKey key);

struct RowPicture {
    ThumbPicture picture;
    float aspect = 0;  // width / height
};

void browser_row_picture(UiContext& ctx, Rect rect, std::uint32_t icon, const std::optional<RowPicture>& picture,
                         std::uint64_t key, float icon_size, bool is_folder);
void browser_select_circle(UiContext& ctx, float x, float y, bool is_selected);
// The tile scale after `steps` wheel notches: eighths, 0.75 to 2.5.
float browser_zoom_step(float scale, std::int32_t steps);

}  // namespace nuvra::ui::file_browser
