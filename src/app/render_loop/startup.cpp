// The loop's own start-up steps: the settings that steer the window side, and the settings writer.
#include "app/render_loop/internal/phases.h"
#include "launch/launch.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::uint32_t chord_of(const settings::HotkeyBinding& binding) {
    return (binding.ctrl ? 1u : 0u) | (binding.shift ? 2u : 0u) | (binding.alt ? 4u : 0u) | (binding.win ? 8u : 0u) |
           (static_cast<std::uint32_t>(binding.key) << 4);
}

// Where save dialogs open, from the settings.
void apply_save_folders(const settings::BrowserSettings& browser, native::shell::SaveFolderBlock& folders) {
    folders.save_folder = browser.save_folder;
    if (browser.save_folder_fixed) folders.save_folder_fixed.set(std::filesystem::path(*browser.save_folder_fixed));
    if (browser.save_folder_last) folders.save_folder_last.set(std::filesystem::path(*browser.save_folder_last));
}

// The stored output preferences and hotkeys, mirrored into the shared state for the window side.
void apply_output_preferences(const settings::SettingsSnapshot& settings, native::shell::Win32Shell& shell,
                              native::shell::SharedWindowState& state) {
    state.output.output_mode = settings.display.output_mode_windowed;
    state.output.fullscreen_output_mode =
        settings.display.output_mode_fullscreen.value_or(settings.display.output_mode_windowed);
    state.output.fullscreen_monitor.set(settings.display.fullscreen_monitor);
    state.hotkeys.overlay_hotkey = chord_of(settings.input.overlay_hotkey);
    state.hotkeys.diagnostics_hotkey = chord_of(settings.input.diagnostics_hotkey);
    shell.reregister_hotkeys();
    if (launch::take_start_fullscreen()) shell.request_fullscreen();
}

}  // namespace

void apply_window_preferences(const control::SettingsInForce& settings, native::shell::Win32Shell& shell,
                              native::shell::SharedWindowState& state) {
    apply_save_folders(settings.current().browser, state.save_folders);
    apply_output_preferences(settings.current(), shell, state);
}

void start_settings_writer(PlayerCommands& commands, const control::SettingsInForce& settings) {
    if (launch::perf_test_adapter()) {
        NUVRA_LOG_INFO(kLogTarget, "performance test on another GPU: settings will not persist this session");
        return;
    }
    commands.writer = settings::start_settings_writer(settings.current());
}

}  // namespace nuvra::app::render_loop::internal
