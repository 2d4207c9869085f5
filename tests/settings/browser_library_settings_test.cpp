// Save-folder and file-browser keys; media servers, image profiles and playlist keys.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(BrowserSettingsTest, Keys) {
    check_written_defaults({{"filename_suffix_style", R"("kodi")"}, {"save_folder", R"("beside-original")"},
                            {"save_folder_fixed", "-"},             {"save_folder_last", "-"},
                            {"file_dialog", R"("built-in")"},       {"file_browser_view", R"("tiles")"},
                            {"file_browser_sort", R"("name")"},     {"file_browser_tile_scale", "1.0"},
                            {"file_browser_recent_folders", "-"},   {"file_browser_network_shares", "-"},
                            {"file_browser_last_folder", "-"}});
    const std::string library = R"({"server": "s1", "server_name": "Home", "trail": [{"item": "i", "name": "Films"}]})";
    check_key_cases({
        {"filename_suffix_style", R"("leia")", R"("leia")"},
        {"save_folder", R"("fixed")", R"("fixed")"},
        {"save_folder", R"("Fixed")", R"("beside-original")",
         "unknown variant `Fixed`, expected one of `beside-original`, `last-used`, `fixed`"},
        {"save_folder_fixed", R"("/home/a/3D")", R"("/home/a/3D")"},
        {"save_folder_fixed", "null", "-"},
        {"save_folder_last", "5", "-", "settings field `save_folder_last` rejected (invalid type: integer `5`, expected a string)"},
        {"file_dialog", R"("System")", R"("built-in")", "unknown variant `System`, expected `built-in` or `system`"},
        {"file_browser_view", R"("rows")", R"("rows")"},
        {"file_browser_sort", R"("newest")", R"("newest")"},
        {"file_browser_tile_scale", "1.3", "1.25"},
        {"file_browser_tile_scale", "1.06", "1.0"},
        {"file_browser_tile_scale", "0.5", "0.75"},
        {"file_browser_tile_scale", "3", "2.5"},
        {"file_browser_tile_scale", "1e300", "1.0"},
        {"file_browser_tile_scale", "1e39", "1.0"},
        {"file_browser_recent_folders", string_array(12, "/f"), string_array(10, "/f")},
        {"file_browser_recent_folders", R"(["/a", "   ", "/b"])", R"(["/a", "/b"])"},
        {"file_browser_recent_folders", R"(["/a", "/b", 3, "/c"])", R"(["/a", "/b", "/c"])",
         "settings: a recent folder is unreadable (data did not match any variant of untagged enum OpenedFrom); skipping it"},
        {"file_browser_recent_folders", "[" + library + R"(, {"server": "", "server_name": "x", "trail": []},
                                                         {"server": "s2", "server_name": "", "trail": []}])",
         "[" + library + R"(, {"server": "s2", "server_name": "", "trail": []}])"},
        {"file_browser_recent_folders", R"([["s1", "Home", [["i", "Films"]]]])", "[" + library + "]"},
        {"file_browser_recent_folders", R"([{"server": "s1", "server_name": "Home"}])", "-",
         "data did not match any variant of untagged enum OpenedFrom"},
        {"file_browser_recent_folders", R"("/a")", "-", "settings field `file_browser_recent_folders` rejected (not a JSON array)"},
        {"file_browser_recent_folders", "[]", "-"},
        {"file_browser_network_shares", R"(["//nas/a", " ", "", "\t", "//nas/b"])", R"(["//nas/a", "//nas/b"])"},
        {"file_browser_network_shares", R"(["//nas/a", 1])", "-", "invalid type: integer `1`, expected a string"},
        {"file_browser_network_shares", string_array(25, "//s/"), string_array(20, "//s/")},
        {"file_browser_network_shares", R"(["smb://me:hunter2@nas/films"])", R"(["smb://nas/films"])"},
        {"file_browser_last_folder", "null", "-"},
        {"file_browser_last_folder", "5", "-",
         "settings field `file_browser_last_folder` rejected (data did not match any variant of untagged enum OpenedFrom)"},
        {"file_browser_last_folder", R"("  ")", "-"},
        {"file_browser_last_folder", R"("/media/x")", R"("/media/x")"},
        {"file_browser_last_folder", R"(["s1", "Home", [{"item": "i", "name": "Films"}]])", library},
    });
    // Twelve entries of which one is blank: the blank one goes before the first ten are kept.
    Json twelve = Json::parse(string_array(12, "/f"));
    twelve[3] = "  ";
    Json expected = Json::parse(string_array(12, "/f"));
    expected.erase(3);
    expected.erase(10);
    check_key_cases({{"file_browser_recent_folders", twelve.dump(), expected.dump()}});
}

TEST(BrowserSettingsTest, FolderPathThatIsNotUtf8CannotBeWritten) {
    SettingsSnapshot settings;
    settings.browser.file_browser_recent_folders = {std::filesystem::path("/bad/\xC3\x28")};
    const auto object = internal::settings_to_json_object(settings);
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error().text(), "serialize settings: path contains invalid UTF-8 characters");
}

constexpr const char* kServer = R"({"id": "a", "name": "N", "address": "http://h:8096", "user-id": "u", "user-name": "U", "device-id": "d"})";

TEST(LibrarySettingsTest, MediaServers) {
    check_key_cases({
        {"media_servers", std::string("[") + kServer + "]", std::string("[") + kServer + "]"},
        {"media_servers", R"([["a", "N", "http://h:8096", "u", "U", "d"]])", std::string("[") + kServer + "]"},
        {"media_servers",
         std::string("[") + R"({"id": "b", "name": "N", "address": "x", "user-id": "u", "user-name": "U"}, )" + kServer + "]",
         std::string("[") + kServer + "]",
         "settings: a saved media server is unreadable (missing field `device-id`); skipping it"},
        {"media_servers", R"([["a", "N", "x", "u", "U"]])", "-",
         "(invalid length 5, expected struct SavedServer with 6 elements)"},
        {"media_servers",
         std::string("[") + kServer + R"(, {"id": "a", "name": "2", "address": "y", "user-id": "u", "user-name": "U", "device-id": "d"},
                                         {"id": "c", "name": "3", "address": "", "user-id": "u", "user-name": "U", "device-id": "d"},
                                         {"id": "", "name": "4", "address": "z", "user-id": "u", "user-name": "U", "device-id": "d"}])",
         std::string("[") + kServer + "]"},
        // No credential of a sign-in reaches the file: neither in the address nor as a member.
        {"media_servers",
         R"([{"id": "a", "name": "N", "address": "https://bob:pw@h:8920/?api_key=abc&x=1", "user-id": "u",
              "user-name": "U", "device-id": "d", "access_token": "T0K3N"}])",
         R"([{"id": "a", "name": "N", "address": "https://h:8920/?x=1", "user-id": "u", "user-name": "U", "device-id": "d"}])"},
        {"media_servers", "{}", "-", "settings field `media_servers` rejected (not a JSON array); using default"},
    });
    SettingsSnapshot settings;
    settings.library.media_servers = {{"a", "N", "http://u:p@h/?token=1", "u", "U", "d"}};
    EXPECT_EQ(written(settings)["media_servers"][0]["address"], "http://h/");
}

TEST(LibrarySettingsTest, ImageProfilesAndTheirScreens) {
    const std::string profiles = R"([{"id": 4, "name": "Cinema", "image_filter_saturation": -0.25},
                                     {"id": 0, "name": "zero"}, {"id": 5}, {"id": 6, "name": "   "}, 3,
                                     {"id": "7", "name": "seven"}, {"id": 8, "name": " Spaced ", "sharpen_amount": 3},
                                     {"id": 4, "name": "again"}, {"id": 9, "name": "Near", "sharpen_amount": 0.503}])";
    LogCapture log;
    const SettingsSnapshot read = read_text(R"({"image_profiles": )" + profiles + R"(, "image_profile_screens": [
        {"screen": "headset", "profile": 8}, {"screen": "monitor", "id": "M1", "name": "Dell", "profile": 4, "x": 1},
        {"screen": "monitor", "profile": 4}, {"screen": "projector", "profile": 4}, {"screen": "monitor", "id": "M1", "profile": 9},
        {"screen": "monitor", "id": "", "profile": 9}, {"screen": "headset", "profile": 3}, {"screen": "headset", "profile": 9},
        "headset"]})");
    EXPECT_EQ(log.matching("settings: an image profile has no id or no name; skipping it").size(), 4u);
    EXPECT_EQ(log.matching("settings: an image profile is not a JSON object; skipping it").size(), 1u);
    EXPECT_TRUE(log.has("settings field `id` rejected (invalid type: string \"7\", expected u32)"));
    EXPECT_EQ(log.matching("settings: image profile id 4 appears twice; keeping the first").size(), 1u);
    EXPECT_TRUE(log.has("settings: a screen's image profile rejected (missing field `id`); skipping it"));
    EXPECT_TRUE(log.has("settings: a screen's image profile rejected (unknown variant `projector`, expected `monitor` or `headset`)"));
    EXPECT_TRUE(log.has("settings: a screen's image profile rejected (invalid type: string \"headset\", expected struct ProfileAssignment)"));
    EXPECT_EQ(log.settings_lines(), 10u) << testing::PrintToString(log.lines());

    ASSERT_EQ(read.library.image_profiles.size(), 3u);
    EXPECT_EQ(read.library.image_profiles[0].name, "Cinema");
    EXPECT_EQ(read.library.image_profiles[1].name, " Spaced ");
    EXPECT_EQ(read.library.image_profiles[1].settings.sharpen_amount, 1.0f);
    const Json object = written(read);
    EXPECT_EQ(object["image_profiles"], Json::parse(R"([{"id": 4, "name": "Cinema", "image_filter_saturation": -0.25},
        {"id": 8, "name": " Spaced ", "sharpen_amount": 1.0}, {"id": 9, "name": "Near"}])"));
    EXPECT_EQ(object["image_profile_screens"], Json::parse(R"([{"screen": "headset", "profile": 8},
        {"screen": "monitor", "id": "M1", "name": "Dell", "profile": 4}])"));
    // Thinned profiles read back as what was written (0.503 was written, and reads back, as 0.5).
    const Json again = written(internal::settings_from_json(object));
    EXPECT_EQ(again["image_profiles"], object["image_profiles"]);
    EXPECT_EQ(again["image_profile_screens"], object["image_profile_screens"]);

    check_key_cases({{"image_profile_screens", R"([{"screen": "headset", "profile": 1}])", "-"},
                     {"image_profiles", R"({"id": 1})", "-", "settings field `image_profiles` rejected (not a JSON array)"}});
}

TEST(LibrarySettingsTest, ConvergencePlaylistAndSlideshow) {
    check_written_defaults({{"default_convergence", "0.0"}, {"playlist_end", R"("start-over")"},
                            {"playlist_order", R"("path-ascending")"}, {"slideshow_interval_ms", "10000"},
                            {"slideshow_turns_panoramas", "true"}, {"media_servers", "-"}, {"image_profiles", "-"},
                            {"image_profile_screens", "-"}});
    check_key_cases({
        {"default_convergence", "0.5", "0.2"},
        {"default_convergence", "-0.1234", "-0.123"},
        {"default_convergence", R"("x")", "0.0", "settings field `default_convergence` rejected"},
        {"playlist_end", R"("stop")", R"("stop")"},
        {"playlist_end", R"("repeat")", R"("start-over")",
         "unknown variant `repeat`, expected one of `stop`, `start-over`, `stop-after-videos`"},
        {"playlist_order", R"("natural")", R"("path-ascending")"},
        {"playlist_order", R"("shuffle")", R"("shuffle")"},
        {"playlist_order", R"("custom")", R"("path-ascending")",
         "settings: no playlist starts in the custom order; using the default"},
        {"playlist_order", R"("Shuffle")", R"("path-ascending")",
         "unknown variant `Shuffle`, expected one of `name-ascending`, `name-descending`, `natural`, `path-ascending`, "
         "`path-descending`, `size-ascending`, `size-descending`, `modified-ascending`, `modified-descending`, "
         "`captured-ascending`, `captured-descending`, `shuffle`, `custom`"},
        {"slideshow_interval_ms", "0", "0"},
        {"slideshow_interval_ms", "100", "3000"},
        {"slideshow_interval_ms", "1000", "3000"},
        {"slideshow_interval_ms", "4500", "4500"},
        {"slideshow_interval_ms", "600000", "300000"},
        {"slideshow_interval_ms", "1000000", "300000"},
        {"slideshow_interval_ms", "2500.5", "10000", "invalid type: floating point `2500.5`, expected u32"},
        {"slideshow_interval_ms", "-1", "10000", "invalid value: integer `-1`, expected u32"},
        {"slideshow_turns_panoramas", R"("false")", "true", "settings field `slideshow_turns_panoramas` rejected"},
    });
    SettingsSnapshot custom;
    custom.library.playlist_order = PlaylistOrder::Custom;  // written when held, never kept on reading
    EXPECT_EQ(written(custom)["playlist_order"], "custom");
}

}  // namespace
}  // namespace nuvra::settings::test
