// How the library opens entries, shared by its files: a request's locators, a new list from a
// request, the current entry opened, and a handed-in batch routed by the drop rules. Render
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/render_loop/library/library.h"

namespace nuvra::app::render_loop::library {

// A request's locators, its folders expanded into their media files.
std::vector<std::string> handed_in_locators(const native::shell::OpenRequest& request);
// The request's locators become the playlist (sorted by the settings when it named a folder) and
// its first entry opens.
void replace_playlist(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                      const control::SettingsInForce& settings, const native::shell::OpenRequest& request);
// Opens the playlist's current entry, at `at` when given.
void open_current_entry(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                        const control::SettingsInForce& settings, std::optional<MediaTime> at = std::nullopt);
// One open request that is neither a link nor a slot insertion.
void take_handed_in_batch(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                          const control::SettingsInForce& settings, const native::shell::OpenRequest& request);

}  // namespace nuvra::app::render_loop::library
