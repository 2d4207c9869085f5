#include "platform/shell_services/shell_services.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/ascii.h"
#include "core/thread.h"
#include "logging/logging.h"
#include "platform/shell_services/internal/glib_ptr.h"

extern char** environ;

namespace nuvra::platform::shell_services {
namespace {

constexpr const char* kLogTarget = "nuvra::platform::shell_services";
constexpr gint kBusCallTimeoutMs = 5000;


std::string absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path made = std::filesystem::absolute(path, ec);
    return ec || path.empty() ? path : made.lexically_normal().string();
}

// Asks the file manager over the bus to show `path` selected.
Result<void> show_items(const std::string& path) {
    auto opened = open_session_bus();
    if (!opened) return std::unexpected(opened.error());
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(*opened);
    GError* raw = nullptr;
    std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!uri) return fail(error->message);
    const gchar* uris[] = {uri.get(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &raw);
    error.reset(raw);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply) return fail(error->message);
    g_variant_unref(reply);
    return {};
}

}  // namespace

Result<RecycleOutcome> move_to_recycle_bin(const std::string& path) {
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    GError* raw = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw)) return RecycleOutcome::Recycled;
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return RecycleOutcome::NotDone;
    return fail(ErrorKind::Io, std::string("move to recycle bin: ") + error->message);
}

bool start_detached(std::vector<std::string> arguments, std::string_view what) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"e", std::strerror(error)}}), "{}: {} could not start", what, arguments[0]);
        return false;
    }
    // Reaped without holding the caller; without a thread it stays a zombie until the program ends.
    if (auto reaper = NamedThread::start("", [child] { waitpid(child, nullptr, 0); })) reaper->detach();
    else NUVRA_LOG_DEBUG(kLogTarget, "{}: no thread to wait for {}: {}", what, arguments[0], reaper.error().text());
    return true;
}

void open_url(std::string_view url) {
    if (!ascii::starts_with_nocase(url, "https://") && !ascii::starts_with_nocase(url, "http://")) {
        NUVRA_LOG_WARN(kLogTarget, "open url: only http and https addresses are opened");
        return;
    }
    start_detached({"xdg-open", std::string(url)}, "open url");
}

void open_folder(const std::string& path) { start_detached({"xdg-open", absolute(path)}, "open folder"); }

void open_in_explorer(const std::string& path) {
    const std::string full = absolute(path);
    auto shown = show_items(full);
    if (shown) return;
    NUVRA_LOG_DEBUG(kLogTarget, "show in folder: no file manager on the bus ({}); opening the folder", shown.error().text());
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(full, ec);
    start_detached({"xdg-open", folder ? full : std::filesystem::path(full).parent_path().string()}, "show in folder");
}

struct LauncherEntry::Impl {
    std::string app_uri;
    std::unique_ptr<GDBusConnection, GObjectUnref> bus;
};

LauncherEntry::LauncherEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LauncherEntry::~LauncherEntry() {
    if (impl_->bus) g_dbus_connection_close_sync(impl_->bus.get(), nullptr, nullptr);
}

Result<std::unique_ptr<LauncherEntry>> LauncherEntry::open(std::string app_uri) {
    auto opened = open_session_bus();
    if (!opened) return std::unexpected(opened.error());
    auto impl = std::make_unique<Impl>();
    impl->app_uri = std::move(app_uri);
    impl->bus.reset(*opened);
    return std::make_unique<LauncherEntry>(std::move(impl));
}

Result<void> LauncherEntry::update(std::optional<double> progress, bool urgent) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress.value_or(0.0)));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(progress.has_value()));
    g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(urgent));
    GError* raw = nullptr;
    const bool sent = g_dbus_connection_emit_signal(impl_->bus.get(), nullptr, "/com/nuvra/Nuvra/LauncherEntry",
                                                    "com.canonical.Unity.LauncherEntry", "Update",
                                                    g_variant_new("(sa{sv})", impl_->app_uri.c_str(), &properties), &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!sent) return fail(error->message);
    g_dbus_connection_flush_sync(impl_->bus.get(), nullptr, nullptr);
    return {};
}

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code ec;
        if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

Result<GDBusConnection*> open_session_bus() {
    const auto address = session_bus_address();
    if (!address) return fail(ErrorKind::Unsupported, "no session bus");
    GError* raw = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!bus) return fail(error ? error->message : "the session bus did not answer");
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

}  // namespace nuvra::platform::shell_services
