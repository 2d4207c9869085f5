#include "platform/shell_services/file_dialog.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/wait.h>

#include "logging/logging.h"
#include "platform/shell_services/internal/glib_ptr.h"
#include "platform/shell_services/shell_services.h"

namespace nuvra::platform::shell_services {
namespace {

constexpr const char* kLogTarget = "nuvra::platform::shell_services::file_dialog";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kSubfolderChoice = "include_subfolders";
// The call only opens the dialog; the answer comes later as the request's Response signal.
constexpr gint kOpenCallTimeoutMs = 25000;

struct ContextUnref {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// The portal answered that it is not there: the next road is taken.
struct PortalAbsent {
    std::string why;
};

// A Response signal, or the portal leaving the bus while its dialog was open.
struct Waiter {
    bool done = false;
    bool portal_left = false;
    std::uint32_t response = 2;
    std::unique_ptr<GVariant, VariantUnref> results;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* waiter = static_cast<Waiter*>(data);
    if (waiter->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &waiter->response, &results);
    waiter->results.reset(results);
    waiter->done = true;
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
    auto* waiter = static_cast<Waiter*>(data);
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (new_owner[0] == '\0') waiter->portal_left = true;
}

std::string request_path(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string next_token() {
    static std::atomic<std::uint32_t> counter{0};
    return "nuvra" + std::to_string(counter.fetch_add(1) + 1);
}

bool names_absent_portal(const GError* error) {
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            return true;
        default:
            return false;
    }
}

std::optional<std::filesystem::path> path_of_uri(const gchar* uri) {
    std::unique_ptr<gchar, GFree> path(g_filename_from_uri(uri, nullptr, nullptr));
    if (!path) return std::nullopt;
    return std::filesystem::path(path.get());
}

GVariant* bytes_with_nul(const std::filesystem::path& path) {
    return g_variant_new_bytestring(path.c_str());
}

// Asks the portal's file chooser (`method` "OpenFile" or "SaveFile") and waits for the user;
// PortalAbsent when there is no session bus or no portal on it. Consumes `options`.
std::variant<DialogAnswer, PortalAbsent, Error> ask_portal(const char* method, const std::string& title,
                                                              const std::string& owner, GVariantBuilder* options) {
    auto opened = open_session_bus();
    if (!opened) {
        g_variant_builder_clear(options);
        return PortalAbsent{opened.error().text()};
    }
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(*opened);
    // Signals are delivered to the thread-default context at the time they were subscribed.
    std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Waiter waiter;
    const std::string token = next_token();
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    std::string expected = request_path(bus.get(), token);
    // Subscribed before the call, so that an answer that comes at once is not missed; the bus
    // delivers only what the portal's owner sends on this request's path.
    guint response_id = g_dbus_connection_signal_subscribe(bus.get(), kPortalName, "org.freedesktop.portal.Request",
                                                           "Response", expected.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_response, &waiter, nullptr);
    const guint owner_id = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kPortalName,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &waiter, nullptr);

    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), kPortalName, kPortalPath, kChooser, method,
        g_variant_new("(ssa{sv})", owner.c_str(), title.c_str(), options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kOpenCallTimeoutMs, nullptr, &raw);
    ErrorPtr error(raw);
    std::variant<DialogAnswer, PortalAbsent, Error> outcome = Error{ErrorKind::Io, "the desktop portal's dialog failed"};
    if (!reply) {
        if (names_absent_portal(error.get())) outcome = PortalAbsent{error->message};
        else outcome = Error{ErrorKind::Io, std::string("the desktop portal's dialog did not open: ") + error->message};
    } else {
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        if (expected != handle) {  // an older portal that does not follow the handle token
            g_dbus_connection_signal_unsubscribe(bus.get(), response_id);
            expected = handle;
            response_id = g_dbus_connection_signal_subscribe(bus.get(), kPortalName, "org.freedesktop.portal.Request", "Response",
                                                             expected.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                                             &waiter, nullptr);
        }
        g_variant_unref(reply);
        while (!waiter.done && !waiter.portal_left) g_main_context_iteration(context.get(), TRUE);
        if (!waiter.done) {
            outcome = Error{ErrorKind::Io, "the desktop portal went away while its dialog was open"};
        } else if (waiter.response == 1) {
            outcome = DialogAnswer{.route = DialogRoute::Portal};
        } else if (waiter.response == 0) {
            DialogAnswer answer{.route = DialogRoute::Portal};
            GVariant* uris = g_variant_lookup_value(waiter.results.get(), "uris", G_VARIANT_TYPE("as"));
            for (gsize i = 0; uris && i < g_variant_n_children(uris); ++i) {
                const gchar* uri = nullptr;
                g_variant_get_child(uris, i, "&s", &uri);
                if (auto path = path_of_uri(uri)) answer.paths.push_back(std::move(*path));
            }
            if (!answer.paths.empty()) answer.path = answer.paths.front();
            if (uris) g_variant_unref(uris);
            GVariant* choices = g_variant_lookup_value(waiter.results.get(), "choices", G_VARIANT_TYPE("a(ss)"));
            if (choices) {
                GVariantIter iter;
                g_variant_iter_init(&iter, choices);
                const gchar* id = nullptr;
                const gchar* value = nullptr;
                while (g_variant_iter_next(&iter, "(&s&s)", &id, &value))
                    if (std::string_view(id) == kSubfolderChoice) answer.include_subfolders = std::string_view(value) == "true";
                g_variant_unref(choices);
            }
            if (answer.path) outcome = answer;
            else outcome = Error{ErrorKind::Io, "the desktop portal answered without a local path"};
        }
    }
    g_dbus_connection_signal_unsubscribe(bus.get(), response_id);
    g_dbus_connection_signal_unsubscribe(bus.get(), owner_id);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    g_main_context_pop_thread_default(context.get());
    return outcome;
}

// Runs zenity with `arguments` and reads the path it prints. An error of kind Unsupported when
// zenity cannot be started.
Result<DialogAnswer> ask_zenity(std::vector<std::string> arguments) {
    std::vector<gchar*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* raw = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                  &out, nullptr, &status, &raw);
    std::unique_ptr<gchar, GFree> output(out);
    ErrorPtr error(raw);
    if (!ran) return fail(ErrorKind::Unsupported, std::string("zenity did not start: ") + error->message);
    if (!WIFEXITED(status)) return fail("zenity ended abnormally");
    const int code = WEXITSTATUS(status);
    if (code == 1) return DialogAnswer{.route = DialogRoute::Zenity};
    if (code != 0) return fail("zenity failed with exit code " + std::to_string(code));
    // One path a line (several only from a dialog that lets the user pick several).
    DialogAnswer answer{.route = DialogRoute::Zenity};
    std::string_view text = output ? output.get() : "";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) answer.paths.emplace_back(std::string(line));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (answer.paths.empty()) return fail("zenity answered without a path");
    answer.path = answer.paths.front();
    return answer;
}

Result<DialogAnswer> portal_then_zenity(const char* method, const std::string& title, const std::string& owner,
                                        GVariantBuilder* options, std::vector<std::string> zenity_arguments,
                                        std::string_view what) {
    auto asked = ask_portal(method, title, owner, options);
    if (auto* answer = std::get_if<DialogAnswer>(&asked)) return *answer;
    if (auto* error = std::get_if<Error>(&asked)) return std::unexpected(*error);
    NUVRA_LOG_DEBUG(kLogTarget, "{}: no desktop portal ({}); trying zenity", what, std::get<PortalAbsent>(asked).why);
    auto answer = ask_zenity(std::move(zenity_arguments));
    if (!answer && answer.error().kind == ErrorKind::Unsupported)
        return fail(ErrorKind::Unsupported,
                    std::string(what) + ": no dialog to show: the desktop portal is not running and zenity is not installed");
    return answer;
}

std::string with_trailing_slash(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

}  // namespace

Result<DialogAnswer> pick_folder(const FolderDialogRequest& request) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    if (request.start_folder) g_variant_builder_add(&options, "{sv}", "current_folder", bytes_with_nul(*request.start_folder));
    if (request.subfolder_label) {
        GVariantBuilder choices;
        g_variant_builder_init(&choices, G_VARIANT_TYPE("a(ssa(ss)s)"));
        g_variant_builder_add(&choices, "(ss@a(ss)s)", kSubfolderChoice, request.subfolder_label->c_str(),
                              g_variant_new_array(G_VARIANT_TYPE("(ss)"), nullptr, 0), "false");
        g_variant_builder_add(&options, "{sv}", "choices", g_variant_builder_end(&choices));
    }
    std::vector<std::string> zenity{"zenity", "--file-selection", "--directory"};
    if (!request.title.empty()) zenity.push_back("--title=" + request.title);
    if (request.start_folder) zenity.push_back("--filename=" + with_trailing_slash(*request.start_folder));
    return portal_then_zenity("OpenFile", request.title, request.owner, &options, std::move(zenity), "folder dialog");
}

Result<DialogAnswer> pick_save_path(const SaveDialogRequest& request) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!request.proposed_name.empty())
        g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.proposed_name.c_str()));
    if (request.start_folder) g_variant_builder_add(&options, "{sv}", "current_folder", bytes_with_nul(*request.start_folder));
    const std::string pattern = "*." + request.extension;
    if (!request.extension.empty()) {
        GVariant* filter = g_variant_new_parsed("(%s, [(uint32 0, %s)])", request.extension.c_str(), pattern.c_str());
        g_variant_ref_sink(filter);
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        g_variant_builder_add_value(&filters, filter);
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
        g_variant_builder_add(&options, "{sv}", "current_filter", filter);
        g_variant_unref(filter);
    }
    std::vector<std::string> zenity{"zenity", "--file-selection", "--save"};
    if (!request.title.empty()) zenity.push_back("--title=" + request.title);
    const std::filesystem::path start = request.start_folder.value_or(std::filesystem::path());
    if (request.start_folder || !request.proposed_name.empty())
        zenity.push_back("--filename=" + (request.start_folder ? with_trailing_slash(start) : std::string()) + request.proposed_name);
    if (!request.extension.empty()) zenity.push_back("--file-filter=" + request.extension + " | " + pattern);
    return portal_then_zenity("SaveFile", request.title, request.owner, &options, std::move(zenity), "save dialog");
}

Result<DialogAnswer> pick_open_files(const OpenFilesDialogRequest& request) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
    if (request.start_folder) g_variant_builder_add(&options, "{sv}", "current_folder", bytes_with_nul(*request.start_folder));
    std::vector<std::string> zenity{"zenity", "--file-selection", "--multiple", "--separator=\n"};
    if (!request.title.empty()) zenity.push_back("--title=" + request.title);
    if (request.start_folder) zenity.push_back("--filename=" + with_trailing_slash(*request.start_folder));
    return portal_then_zenity("OpenFile", request.title, request.owner, &options, std::move(zenity), "open dialog");
}

}  // namespace nuvra::platform::shell_services
