// The nuvra:// URL scheme on the desktop: registers this executable as the scheme's handler
// for the current user (a .desktop file in the user's applications folder, made the default
// handler with xdg-mime when that tool is present), and asks the user before a link that came
// from outside opens. Depends on core and logging; the question needs SDL2.
// Main thread only (start-up and the window procedure).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct SDL_Window;

namespace nuvra::platform::url_protocol {

inline constexpr std::string_view kDesktopFileName = "nuvra-url-handler.desktop";
inline constexpr std::string_view kSchemeMimeType = "x-scheme-handler/nuvra";

// Where a registration looks and writes.
struct RegistrationPaths {
    std::optional<std::filesystem::path> executable;    // absent: the path could not be had
    std::optional<std::filesystem::path> temp_folder;   // absent: the portable-launch check is skipped
    std::optional<std::filesystem::path> applications;  // the user's applications folder
};

// This process: /proc/self/exe, $TMPDIR (else /tmp), $XDG_DATA_HOME/applications (else
// ~/.local/share/applications).
RegistrationPaths current_registration_paths();

// Registers the handler once per start: skipped when the executable cannot be named or runs
// from the temporary folder; nothing is written when the handler's command already names this
// executable; otherwise the .desktop file is (re)written and xdg-mime, when present, is asked to
// make it the scheme's default. Every outcome is logged; nothing fails to the caller.
void register_url_protocol();
void register_url_protocol(const RegistrationPaths& paths);

// The handler's Exec value for `executable`: the path quoted as the desktop-entry format wants,
// then " %u". Absent when the path holds a control character, which that format cannot carry.
std::optional<std::string> handler_command(const std::filesystem::path& executable);

// The Exec value of the [Desktop Entry] group of `desktop_file`, absent when there is none.
std::optional<std::string> read_handler_command(const std::filesystem::path& desktop_file);

// The question put before an outside link opens.
struct LinkQuestion {
    std::string caption;
    std::string body;
};

// Looks up a UI text by key.
using Translate = std::function<std::string(std::string_view key)>;

// Caption "Nuvra - " and the translated title; the body shows the link's address (cut to 200
// characters with "…") and the names, never the values, of the headers it would forward.
LinkQuestion protocol_question(std::string_view url, std::span<const std::string> header_names,
                               const Translate& translate);

// Shows the question with the buttons Yes and No, No being the default for Enter and Escape.
// True only when the user chose Yes; a box that cannot be shown counts as No. `owner` may be null.
bool confirm_protocol_invocation(const LinkQuestion& question, SDL_Window* owner);

}  // namespace nuvra::platform::url_protocol
