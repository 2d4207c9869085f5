// The desktop's shell services: moving a file to the trash (GIO, the freedesktop trash), opening
// an address or a folder with the desktop's handler (`xdg-open`, started with an argument list),
// showing a file in the file manager (its FileManager1 bus interface, else its folder), and the
// session bus's address for the parts that talk to the desktop over D-Bus. Any thread; the
// calls block only as long as the system takes to answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::platform::shell_services {

enum class RecycleOutcome : std::uint8_t {
    Recycled,            // the file is in the trash
    DeletedPermanently,  // never given here: a file system without a trash is an error instead
    NotDone,             // the operation was cancelled
};

// Moves `path` to the trash of its file system. The error's text is "move to recycle bin: "
// followed by the system's reason; a file system without a trash is such an error, so that
// nothing is ever deleted for good behind the user's back.
Result<RecycleOutcome> move_to_recycle_bin(const std::string& path);

// Opens an http(s) address in the desktop's browser. Other schemes are refused (logged).
void open_url(std::string_view url);
// Opens a folder in the desktop's file manager.
void open_folder(const std::string& path);
// Shows a file (selected) or a folder in the file manager; a relative path is made absolute.
void open_in_explorer(const std::string& path);

// Starts `arguments` (no shell) and reaps it on a thread of its own; false (logged under
// `what`) when it could not start.
bool start_detached(std::vector<std::string> arguments, std::string_view what);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus" socket.
// Never an autolaunch address, which would start a bus of the program's own.
std::optional<std::string> session_bus_address();

}  // namespace nuvra::platform::shell_services
