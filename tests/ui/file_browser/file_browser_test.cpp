#include "ui/file_browser/file_browser.h"

#include <cmath>

#include <gtest/gtest.h>

namespace nuvra::ui::file_browser {
namespace {

// Rows 0..7; rows 3 and 5 are folders.
FileBrowserState browser_with_rows() {
    FileBrowserState browser;
    for (int i = 0; i < 8; ++i)
        browser.rows.push_back({.path = "/media/clips/" + std::to_string(i) + ".mp4", .kind = 1, .is_openable = i != 3 && i != 5});
    browser.rows[3].path = "/media/clips/three";
    browser.rows[5].path = "/media/clips/five";
    return browser;
}

TEST(FileBrowserTest, ShiftClickSelectsTheOpenableRowsOfTheRange) {
    FileBrowserState browser = browser_with_rows();
    browser_select_row(browser, 2, {});
    browser_select_row(browser, 6, {.shift = true});
    EXPECT_EQ(browser.selection, (std::set<std::uint64_t>{2, 4, 6}));
    EXPECT_EQ(browser.anchor, 2u);
    EXPECT_EQ(browser.cursor, 6u);
    browser_select_row(browser, 5, {.shift = true});  // back from the same anchor
    EXPECT_EQ(browser.selection, (std::set<std::uint64_t>{2, 4}));

    FileBrowserState fresh = browser_with_rows();
    browser_select_row(fresh, 4, {.shift = true});  // no anchor yet: the row alone, which becomes it
    EXPECT_EQ(fresh.selection, (std::set<std::uint64_t>{4}));
    EXPECT_EQ(fresh.anchor, 4u);
}

TEST(FileBrowserTest, CtrlMovesOnlyTheCursorAndSingleModeIgnoresModifiers) {
    FileBrowserState browser = browser_with_rows();
    browser_select_row(browser, 1, {});
    browser_select_row(browser, 6, {.ctrl = true});
    EXPECT_EQ(browser.selection, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(browser.cursor, 6u);
    browser.mode = 2;
    browser_select_row(browser, 4, {.shift = true});
    EXPECT_EQ(browser.selection, (std::set<std::uint64_t>{4}));
}

TEST(FileBrowserTest, ActivatingASelectedRowOpensTheWholeSelection) {
    FileBrowserState browser = browser_with_rows();
    browser_select_row(browser, 0, {});
    browser_select_row(browser, 2, {.shift = true});
    std::optional<OpenRequest> request;
    browser_activate_row(browser, 1, request);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->entries.size(), 3u);
    EXPECT_EQ(request->source.folder, "/media/clips");
    EXPECT_FALSE(browser.is_open);

    FileBrowserState other = browser_with_rows();
    browser_select_row(other, 0, {});
    browser_select_row(other, 2, {.shift = true});
    browser_activate_row(other, 7, request);
    ASSERT_EQ(request->entries.size(), 1u);
    EXPECT_EQ(request->entries[0].path, "/media/clips/7.mp4");

    browser_activate_row(other, 3, request);  // a folder is entered, not opened
    ASSERT_TRUE(other.listing.has_value());
    EXPECT_EQ(other.listing->path, "/media/clips/three");
}

TEST(FileBrowserTest, ZoomStepsInEighths) {
    EXPECT_FLOAT_EQ(browser_zoom_step(1.0f, 3), 1.375f);
    EXPECT_FLOAT_EQ(browser_zoom_step(2.4f, 2), 2.5f);
    EXPECT_FLOAT_EQ(browser_zoom_step(std::nanf(""), 1), 1.125f);
    EXPECT_FLOAT_EQ(browser_zoom_step(1.0f, 20), 2.5f);
}

TEST(FileBrowserTest, ThumbKeyHashTellsFieldsApart) {
    const auto hash = [](ThumbKey k) { return thumb_key_hash(std::move(k)).hash; };
    const std::uint64_t base = hash({.path = "/a/b.jpg"});
    EXPECT_EQ(base, hash({.path = "/a/b.jpg"}));
    EXPECT_NE(base, hash({.path = "/a/b.jpg", .extra = 0}));
    EXPECT_NE(base, hash({.path = "/a/b.jpg", .first = 1}));
    EXPECT_NE(base, hash({.path = "/ab.jpg"}));
}

}  // namespace
}  // namespace nuvra::ui::file_browser
