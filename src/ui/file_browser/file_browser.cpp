#include "ui/file_browser/file_browser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "core/hash.h"
#include "core/utf8.h"
#include "ui/draw.h"

namespace nuvra::ui::file_browser {
namespace {

bool is_server_address(std::string_view path) {
    const auto starts = [&](std::string_view scheme) {
        if (path.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = path[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return starts("jellyfin://") || starts("dlna://");
}

// The solid 2 x 2 pictures of the selection marks, made once.
struct Solid {
    std::array<std::uint8_t, 16> pixels{};
    explicit Solid(Rgba c) {
        const auto channel = [&](float v) {
            return static_cast<std::uint8_t>(std::min(std::round(v * c.a * 255), 255.0f));
        };
        for (int i = 0; i < 4; ++i) {
            pixels[4 * i] = channel(c.r);
            pixels[4 * i + 1] = channel(c.g);
            pixels[4 * i + 2] = channel(c.b);
            pixels[4 * i + 3] = 255;
        }
    }
    ThumbPicture picture() const { return {2, 2, pixels}; }
};

const Solid& solid(int id) {
    static const Solid accent(kAccent), grey(Rgba{1, 1, 1, 0.5f}), dark(Rgba{15.0f / 255, 15.0f / 255, 20.0f / 255, 1});
    return id == 1 ? accent : id == 2 ? grey : dark;
}

bool draw_solid(UiContext& ctx, int id, Rect rect, float radius) {
    return thumb_draw(ctx, rect, static_cast<std::uint64_t>(id), solid(id).picture(), radius);
}

}  // namespace

void browser_select_row(FileBrowserState& browser, std::uint64_t row, Modifiers modifiers) {
    const bool is_multi = browser.mode < 2;
    if (modifiers.shift && is_multi) {
        const std::uint64_t first = browser.anchor.value_or(row);
        browser.selection.clear();
        for (std::uint64_t i = std::min(first, row); i <= std::max(first, row) && i < browser.rows.size(); ++i)
            if (browser.rows[i].is_openable) browser.selection.insert(i);
        if (!browser.anchor) browser.anchor = row;
    } else if (modifiers.ctrl && is_multi) {
        // The cursor moves; the selection and anchor stay.
    } else if (!browser.is_check_mode) {
        browser.selection = {row};
        browser.anchor = row;
    }
    browser.cursor = row;
    browser.scroll_to_cursor = true;
}

void browser_toggle_row(FileBrowserState& browser, std::uint64_t row) {
    if (!browser.selection.erase(row)) browser.selection.insert(row);
    browser.anchor = row;
    browser.cursor = row;
}

std::vector<OpenEntry> browser_selected_entries(const FileBrowserState& browser) {
    std::vector<OpenEntry> entries;
    for (const std::uint64_t i : browser.selection)
        if (i < browser.rows.size()) entries.push_back({browser.rows[i].path, browser.rows[i].kind});
    return entries;
}

void reset_file_browser(FileBrowserState& browser) {
    browser.is_open = false;
    browser.listing.reset();
    text_input_unfocus(browser.path_box);
    browser.suggestions.clear();
    browser.are_suggestions_visible = false;
}

void browser_activate_row(FileBrowserState& browser, std::uint64_t row, std::optional<OpenRequest>& request) {
    if (row >= browser.rows.size()) return;
    const BrowserRow& r = browser.rows[row];
    if (!r.is_openable) {
        const bool on_server = browser.server && is_server_address(r.path);
        browser.listing = ListingRequest{r.path, on_server ? browser.server : std::nullopt, false};
        return;
    }
    if (browser.is_check_mode) {
        browser_toggle_row(browser, row);
        return;
    }
    if (browser.selection.contains(row) && browser.selection.size() >= 2)
        browser_open_entries(browser, browser_selected_entries(browser), request);
    else
        browser_open_entries(browser, {{r.path, r.kind}}, request);
}

void browser_open_entries(FileBrowserState& browser, std::vector<OpenEntry> entries,
                          std::optional<OpenRequest>& request) {
    if (entries.empty()) return;
    const std::string& first = entries.front().path;
    OpenSource source;
    if (!utf8::is_valid(first) || !is_server_address(first)) {
        const std::filesystem::path parent = std::filesystem::path(first).parent_path();
        if (!parent.empty()) source.folder = parent.string();
    } else if (browser.server) {
        source.server = browser.server;
    }
    request = OpenRequest{std::move(source), browser.mode, std::move(entries)};
    reset_file_browser(browser);
}

void browser_accept_suggestion(FileBrowserState& browser, std::size_t index, std::optional<OpenRequest>& request,
                               Instant now) {
    if (index >= browser.suggestions.size()) return;
    const PathSuggestion suggestion = browser.suggestions[index];
    browser.suggestions.clear();
    browser.are_suggestions_visible = false;
    if (suggestion.is_file) {
        browser_open_entries(browser, {{suggestion.path, 1}}, request);
        return;
    }
    text_input_set(browser.path_box, suggestion.path);
    if (!browser.path_box.is_focused) text_input_focus(browser.path_box, now);
    browser.is_path_typed = true;
    std::string_view place = utf8::trim(browser.path_box.text);
    if (place.size() >= 2 && place.front() == '"' && place.back() == '"') place = place.substr(1, place.size() - 2);
    while (place.size() > 1 && place.back() == '/') place.remove_suffix(1);
    if (!place.empty()) browser.listing = ListingRequest{std::string(place), std::nullopt, true};
}

ThumbKey thumb_key_hash(ThumbKey key) {
    SipHasher13 hasher;
    for (const auto& part : std::filesystem::path(key.path)) hasher.str(part.string());
    hasher.u64(key.extra ? 1 : 0);
    if (key.extra) hasher.u64(*key.extra);
    hasher.u64(key.first);
    hasher.u64(key.second);
    key.hash = hasher.finish();
    return key;
}

void browser_row_picture(UiContext& ctx, Rect rect, std::uint32_t icon, const std::optional<RowPicture>& picture,
                         std::uint64_t key, float icon_size, bool is_folder) {
    if (picture) {
        Rect fitted = rect;
        const float r = picture->aspect;
        if (r > 0 && rect.w > 0 && rect.h > 0) {
            if (r > rect.w / rect.h) fitted = {rect.x, rect.y + (rect.h - rect.w / r) / 2, rect.w, rect.w / r};
            else fitted = {rect.x + (rect.w - rect.h * r) / 2, rect.y, rect.h * r, rect.h};
        }
        if (thumb_draw(ctx, fitted, key, picture->picture, 4)) {
            const float t = std::max(icon_size / 2, 16.0f);
            if (is_folder && t <= 0.4f * std::min(fitted.w, fitted.h)) {
                const Rect badge{fitted.x + fitted.w - t - 4, fitted.y + fitted.h - t - 4, t, t};
                draw_solid(ctx, 3, badge, t / 2);
                const float in = 0.22f * t;
                ctx_draw_icon(ctx, {badge.x + in, badge.y + in, t - 2 * in, t - 2 * in}, 127, {1, 1, 1, 0.92f});
            }
            return;
        }
    }
    ctx_draw_icon(ctx, {rect.x + (rect.w - icon_size) / 2, rect.y + (rect.h - icon_size) / 2, icon_size, icon_size},
                  static_cast<std::int32_t>(icon), is_folder ? Rgba{1, 1, 1, 0.92f} : Rgba{1, 1, 1, 0.5f});
}

void browser_select_circle(UiContext& ctx, float x, float y, bool is_selected) {
    draw_solid(ctx, 3, {x - 1.5f, y - 1.5f, 25, 25}, 12.5f);
    const Rect disc{x, y, 22, 22};
    if (is_selected) {
        if (!draw_solid(ctx, 1, disc, 11)) ctx_fill_rect(ctx, disc, kAccent, 11, 0.5f);
        ctx_draw_icon(ctx, {x + 4, y + 4, 14, 14}, 84, {15.0f / 255, 15.0f / 255, 20.0f / 255, 1});
        return;
    }
    const bool ring = draw_solid(ctx, 2, disc, 11) && draw_solid(ctx, 3, {x + 2, y + 2, 18, 18}, 9);
    if (!ring) {
        ctx_fill_rect(ctx, disc, {0, 0, 0, 0.35f}, 11, 0.5f);
        ctx_draw_ring(ctx, disc, {1, 1, 1, 0.5f}, 1, 2);
    }
}

float browser_zoom_step(float scale, std::int32_t steps) {
    const auto snap = [](float v) {
        if (!std::isfinite(v)) return 1.0f;
        return std::clamp(std::round(v * 8) / 8, 0.75f, 2.5f);
    };
    return snap(snap(scale) + static_cast<float>(steps) / 8);
}

}  // namespace nuvra::ui::file_browser
