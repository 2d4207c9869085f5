// The pruning after every key has been read, in a fixed order. Ranges and steps are not here:
// each number key's codec applies its own as the key is read.
#include <algorithm>
#include <set>

#include "logging/logging.h"
#include "settings/internal/snapshot_json.h"
#include "core/utf8.h"
#include "settings/internal/value_readers.h"

namespace nuvra::settings::internal {
namespace {

// A profile id seen before is a repeat: the first profile with each id stays, in its place.
void drop_repeated_profiles(std::vector<ImageProfile>& profiles) {
    std::set<std::uint32_t> seen;
    std::erase_if(profiles, [&](const ImageProfile& profile) {
        if (seen.insert(profile.id).second) return false;
        NUVRA_LOG_WARN("nuvra::settings", "settings: image profile id {} appears twice; keeping the first", profile.id);
        return true;
    });
}

// Each screen keeps at most its first assignment, and only to a profile that exists.
void drop_dangling_assignments(LibrarySettings& library) {
    std::vector<ProfileScreen> kept_screens;
    std::erase_if(library.image_profile_screens, [&](const ProfileAssignment& assignment) {
        const ProfileScreen& screen = assignment.screen;
        const bool names_screen = screen.kind == ProfileScreen::Kind::Headset || !screen.monitor_id.empty();
        const bool names_profile = std::ranges::any_of(
            library.image_profiles, [&](const ImageProfile& profile) { return profile.id == assignment.profile; });
        if (!names_screen || !names_profile || std::ranges::find(kept_screens, screen) != kept_screens.end()) return true;
        kept_screens.push_back(screen);
        return false;
    });
}

template <class T, class IsEmpty>
void drop_empty_and_cap(std::vector<T>& list, IsEmpty is_empty, std::size_t cap) {
    std::erase_if(list, is_empty);
    if (list.size() > cap) list.resize(cap);
}

bool is_blank_text(const std::string& text) { return utf8::is_blank(text); }

void drop_unusable_servers(std::vector<SavedServer>& servers) {
    std::set<std::string> seen;
    std::erase_if(servers, [&](const SavedServer& server) {
        return server.id.empty() || server.address.empty() || !seen.insert(server.id).second;
    });
}

}  // namespace

void normalise_settings(SettingsSnapshot& s) {
    // Image profiles and the screens they are assigned to.
    drop_repeated_profiles(s.library.image_profiles);
    drop_dangling_assignments(s.library);
    // A device entry that changes nothing is not kept.
    std::erase_if(s.audio.audio_devices, [](const auto& entry) { return entry.second.lag_ms == 0 && !entry.second.passthrough; });
    // Lists with blank entries and a length limit.
    drop_empty_and_cap(s.capture.recent_stream_urls, is_blank_text, 10);
    drop_empty_and_cap(s.browser.file_browser_recent_folders, opened_from_is_empty, 10);
    if (s.browser.file_browser_last_folder && opened_from_is_empty(*s.browser.file_browser_last_folder))
        s.browser.file_browser_last_folder.reset();
    drop_empty_and_cap(s.browser.file_browser_network_shares, is_blank_text, 20);
    // Media servers without an id or address, or repeating an id.
    drop_unusable_servers(s.library.media_servers);
}

}  // namespace nuvra::settings::internal
