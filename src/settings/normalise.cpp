// The normalisation after every key has been read: clamps, rounding and pruning, in a fixed order.
#include <algorithm>
#include <cmath>
#include <set>

#include "logging/logging.h"
#include "settings/internal/snapshot_json.h"
#include "settings/internal/text.h"
#include "settings/internal/value_readers.h"

namespace nuvra::settings::internal {
namespace {

void clamp(float& value, float lo, float hi) { value = clamp_f32(value, lo, hi); }

// Not finite: `fallback`; else the nearest multiple of `step` (halves away from zero), clamped.
void round_to_step(float& value, float step, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) {
        value = fallback;
        return;
    }
    value = clamp_f32(std::round(value / step) * step, lo, hi);
}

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

bool is_blank_text(const std::string& text) { return is_blank(text); }

void drop_unusable_servers(std::vector<SavedServer>& servers) {
    std::set<std::string> seen;
    std::erase_if(servers, [&](const SavedServer& server) {
        return server.id.empty() || server.address.empty() || !seen.insert(server.id).second;
    });
}

}  // namespace

void normalise_settings(SettingsSnapshot& s) {
    // Display, Leia and scene view; the headset's virtual screen.
    clamp(s.display.leia_crosstalk_strength, 0.0f, 10.0f);
    clamp(s.display.splat_pop_out, 0.0f, 4.0f);
    clamp(s.display.scene_eye_distance, 0.0f, 4.0f);
    clamp(s.headset.openxr_cinema_distance_m, 1.0f, 10.0f);
    clamp(s.headset.openxr_cinema_width_m, 1.0f, 20.0f);
    clamp(s.headset.openxr_cinema_vertical_offset_m, -3.0f, 3.0f);
    clamp(s.headset.openxr_cinema_curvature_deg, 0.0f, 120.0f);
    clamp(s.headset.openxr_super_sampling, 0.5f, 2.0f);
    // Ambient background.
    clamp(s.ambient.ambient_background_intensity, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_blur_radius, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_depth, 0.0f, 0.03f);
    clamp(s.ambient.ambient_background_shadow, 0.0f, 1.0f);
    clamp(s.ambient.ambient_background_vignette, 0.0f, 1.0f);
    // Depth shaping and convergence.
    clamp(s.depth.depth_gamma, 0.3f, 3.0f);
    clamp(s.depth.max_disparity, 0.0f, 0.02f);
    clamp(s.library.default_convergence, -0.2f, 0.2f);
    // Image profiles and the screens they are assigned to.
    drop_repeated_profiles(s.library.image_profiles);
    drop_dangling_assignments(s.library);
    // Slideshow: 0 stays 0.
    if (s.library.slideshow_interval_ms != 0)
        s.library.slideshow_interval_ms = std::clamp<std::uint32_t>(s.library.slideshow_interval_ms, 3000, 300000);
    // Subtitles and volume.
    clamp(s.subtitles.subtitle_font_size, 0.01f, 0.1f);
    clamp(s.subtitles.subtitle_position_y, 0.0f, 1.0f);
    clamp(s.subtitles.subtitle_depth, -0.03f, 0.03f);
    clamp(s.audio.volume, 0.0f, 1.0f);
    // Pointer and file-browser tiles move in steps.
    round_to_step(s.input.pointer_extra_size, 0.5f, 0.0f, 3.0f, 0.0f);
    round_to_step(s.browser.file_browser_tile_scale, 0.125f, 0.75f, 2.5f, 1.0f);
    // Audio lag, globally and per device; a device entry that changes nothing is not kept.
    s.audio.audio_lag_ms = std::clamp(s.audio.audio_lag_ms, -3000, 3000);
    for (auto& [id, device] : s.audio.audio_devices) device.lag_ms = std::clamp(device.lag_ms, -3000, 3000);
    std::erase_if(s.audio.audio_devices, [](const auto& entry) { return entry.second.lag_ms == 0 && !entry.second.passthrough; });
    // Depth rate limit.
    s.capture.max_depth_fps = std::min<std::uint32_t>(s.capture.max_depth_fps, 240);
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
