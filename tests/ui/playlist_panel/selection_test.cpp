#include <algorithm>

#include <gtest/gtest.h>

#include "ui/playlist_panel/selection/selection.h"

namespace nuvra::ui::playlist_panel {
namespace {

TEST(PlaylistSelection, ToggleAddsRemovesAndMovesAnchorAndFocus) {
    const std::uint64_t ids[] = {11, 22, 33};
    PlaylistSelection selection;
    selection_toggle(selection, ids, 1);
    selection_toggle(selection, ids, 2);
    std::vector<std::uint64_t> selected = selection_ids(selection);
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::uint64_t>{22, 33}));
    EXPECT_EQ(selection.anchor_id, 33u);

    selection_toggle(selection, ids, 1);  // removes, still becomes anchor and focus
    EXPECT_EQ(selection_ids(selection), (std::vector<std::uint64_t>{33}));
    EXPECT_EQ(selection.anchor_id, 22u);
    EXPECT_EQ(selection.focus_id, 22u);
    EXPECT_EQ(selection.focus_index, 1u);

    selection_toggle(selection, ids, 3);  // past the end: nothing, not even the anchor
    EXPECT_EQ(selection.anchor_id, 22u);
    EXPECT_EQ(selection.selected.size(), 1u);
}

TEST(PlaylistSelection, PictureFileTest) {
    struct Case {
        std::string_view path;
        bool is_picture;
    };
    const Case cases[] = {
        {"/photos/IMG_0001.JPG", true}, {"raw/DSC0001.DNG", true}, {"a.heic", true}, {"scan.dcm", true},
        {"anim.GIF", false},            {"movie.mkv", false},      {"README", false}, {".jpg", false},
        {"folder.png/", false},         {"x.jpeg.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(image_extension_known(c.path), c.is_picture) << c.path;
}

}  // namespace
}  // namespace nuvra::ui::playlist_panel
