// The desktop's shell services: moving a file to the trash (GIO, the freedesktop trash), opening
// an address or a folder with the desktop's handler (`xdg-open`, started with an argument list),
// showing a file in the file manager (its FileManager1 bus interface, else its folder), and the
// session bus's address for the parts that talk to the desktop over D-Bus. Any thread; the
// calls block only as long as the system takes to answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

typedef struct _GDBusConnection GDBusConnection;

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

// The progress on the program's launcher button (docks and task bars that follow the launcher
// entry signal, "com.canonical.Unity.LauncherEntry"), sent on a session-bus connection of its own.
class LauncherEntry {
public:
    // Connects to the session bus; `app_uri` names the program's desktop entry
    // ("application://nuvra.desktop"). An error without a session bus.
    static Result<std::unique_ptr<LauncherEntry>> open(std::string app_uri);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // A bar at `progress` (0..1) or none, and whether the button asks for attention.
    Result<void> update(std::optional<double> progress, bool urgent);

    struct Impl;
    explicit LauncherEntry(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus" socket.
// Never an autolaunch address, which would start a bus of the program's own.
std::optional<std::string> session_bus_address();
// A private GDBus connection to that bus (the caller owns the reference and closes it), for the
// parts that talk to the desktop; it does not end the process when the bus goes away.
Result<GDBusConnection*> open_session_bus();

}  // namespace nuvra::platform::shell_services
