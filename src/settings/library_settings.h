// Saved media servers, the default convergence, named image profiles with their screens, and
// how playlists and the slideshow behave. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/image_settings.h"

namespace nuvra::settings {

// A media server saved from the file browser: what a sign-in yields, without any access token or
// password (those never reach the settings file).
struct SavedServer {
    std::string id;       // the server's own identifier; entries are told apart by it
    std::string name;
    std::string address;  // kept without user information or secret query values
    std::string user_id;
    std::string user_name;
    std::string device_id;  // the client device identifier of this sign-in
    bool operator==(const SavedServer&) const = default;
};

struct ImageProfile {
    std::uint32_t id = 0;  // never 0; unique in the list
    std::string name;      // as the user typed it, not trimmed
    ImageSettings settings;
    bool operator==(const ImageProfile&) const = default;
};

// The screen an image profile is assigned to: a monitor, by the display code's identifier, or the
// headset.
struct ProfileScreen {
    enum class Kind : std::uint8_t { Monitor, Headset };
    Kind kind = Kind::Headset;
    std::string monitor_id;  // Monitor only
    bool operator==(const ProfileScreen&) const = default;
};

struct ProfileAssignment {
    ProfileScreen screen;
    std::string name;          // the screen's display name; may be empty
    std::uint32_t profile = 0;  // id of the ImageProfile the screen shows
    bool operator==(const ProfileAssignment&) const = default;
};

enum class PlaylistEnd : std::uint8_t { Stop, StartOver, StopAfterVideos };

enum class PlaylistOrder : std::uint8_t {
    NameAscending, NameDescending, PathAscending, PathDescending, SizeAscending, SizeDescending,
    ModifiedAscending, ModifiedDescending, CapturedAscending, CapturedDescending, Shuffle, Custom,
};

struct LibrarySettings {
    std::vector<SavedServer> media_servers;
    float default_convergence = 0.0f;  // [-0.2, 0.2]
    std::vector<ImageProfile> image_profiles;
    std::vector<ProfileAssignment> image_profile_screens;  // at most one per screen
    PlaylistEnd playlist_end = PlaylistEnd::StartOver;
    PlaylistOrder playlist_order = PlaylistOrder::PathAscending;  // order of new playlists
    std::uint32_t slideshow_interval_ms = 10000;  // 0, or [3000, 300000]
    bool slideshow_turns_panoramas = true;
    bool operator==(const LibrarySettings&) const = default;
};

}  // namespace nuvra::settings
