#include "native/shell/media_controls.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>

#include <fmt/core.h>

#include "core/thread.h"
#include "logging/logging.h"
#include "native/shell/media_session.h"
#include "native/shell/player_command.h"
#include "native/shell/shared_window_state.h"
#include "platform/shell_services/shell_services.h"

namespace nuvra::native::shell {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::media_controls";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.nuvra";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr guint kCheckPeriodMs = 250;
constexpr gint kBusCallTimeoutMs = 2000;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="Fullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The properties of the player interface that a publication announces (Position is read live).
constexpr const char* kPublishedProperties[] = {"PlaybackStatus", "Rate",          "Metadata", "Volume",
                                                "CanGoNext",      "CanGoPrevious", "CanPlay",  "CanPause",
                                                "CanSeek"};

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string error_text(GError* error) { return error ? error->message : "unknown error"; }

std::int64_t saturating_mul10(std::int64_t us) {
    std::int64_t out = 0;
    if (!__builtin_mul_overflow(us, 10, &out)) return out;
    return us > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string track_path(std::int64_t item) {
    return fmt::format("/org/nuvra/Nuvra/track/{:x}", static_cast<std::uint64_t>(item));
}

const char* status_text(MediaStatus status) {
    switch (status) {
        case MediaStatus::Playing: return "Playing";
        case MediaStatus::Paused: return "Paused";
        case MediaStatus::NoMedia: break;
    }
    return "Stopped";
}

}  // namespace

struct MediaControls::Impl {
    std::shared_ptr<SharedWindowState> state;
    Hooks hooks;
    NamedThread thread;
    std::atomic<GMainLoop*> loop{nullptr};  // set while the watcher runs
    std::atomic<bool> stop{false};

    // Watcher thread only.
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<guint> registrations;
    std::optional<MediaSessionWatch> watch;
    PublishedMediaState published;
    std::chrono::steady_clock::time_point last_check;

    Result<void> set_up(GMainContext* context);
    void tear_down();
    void run(std::promise<Result<void>> started);
    Result<void> update_media_controls_state(const MediaSessionSnapshot& snapshot, std::int64_t position_us, bool jumped);
    void check();

    GVariant* property(const gchar* interface, const gchar* name);
    void call(const gchar* interface, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void seek_to(std::int64_t target_us);
};

namespace {

GVariant* metadata_of(const PublishedMediaState& published) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (published.status != MediaStatus::NoMedia) {
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path(published.item).c_str()));
        if (published.title) g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(published.title->c_str()));
        if (published.duration_known) g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(published.duration_us));
    }
    return g_variant_builder_end(&builder);
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<MediaControls::Impl*>(data)->call(interface, method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GError** error, gpointer data) {
    GVariant* value = static_cast<MediaControls::Impl*>(data)->property(interface, name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

const GDBusInterfaceVTable kVTable{on_method_call, on_get_property, nullptr, {}};

gboolean on_check(gpointer data) {
    static_cast<MediaControls::Impl*>(data)->check();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GVariant* MediaControls::Impl::property(const gchar* interface, const gchar* name) {
    const std::string_view n(name);
    if (std::string_view(interface) == kRootInterface) {
        if (n == "CanQuit" || n == "CanSetFullscreen" || n == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (n == "CanRaise") return g_variant_new_boolean(TRUE);
        if (n == "Fullscreen") return g_variant_new_boolean(read_media_session(state.get()).fullscreen);
        if (n == "Identity") return g_variant_new_string("Nuvra");
        if (n == "DesktopEntry") return g_variant_new_string("nuvra");
        if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }
    const PublishedMediaState& p = published;
    if (n == "PlaybackStatus") return g_variant_new_string(status_text(p.status));
    if (n == "Rate") return g_variant_new_double(p.rate);
    if (n == "Metadata") return metadata_of(p);
    if (n == "Volume") return g_variant_new_double(p.volume);
    if (n == "Position") {
        // Read at the moment of asking: clients interpolate between reads themselves.
        const MediaSessionSnapshot now = read_media_session(state.get());
        const std::int64_t position = read_media_position_us(state.get());
        return g_variant_new_int64(now.timeline == MediaTimeline::DurationKnown ? clamp_position(position, now.duration_us)
                                                                                : std::max<std::int64_t>(position, 0));
    }
    if (n == "MinimumRate") return g_variant_new_double(0.25);
    if (n == "MaximumRate") return g_variant_new_double(4.0);
    if (n == "CanGoNext") return g_variant_new_boolean(p.next_enabled);
    if (n == "CanGoPrevious") return g_variant_new_boolean(p.previous_enabled);
    if (n == "CanPlay") return g_variant_new_boolean(p.play_enabled);
    if (n == "CanPause") return g_variant_new_boolean(p.pause_enabled);
    if (n == "CanSeek") return g_variant_new_boolean(p.seek_range);
    if (n == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

// A seek to `target_us` becomes a relative seek request of the player; it is ignored unless the
// target lies inside a known duration of a seekable source and no dialog holds the keys.
void MediaControls::Impl::seek_to(std::int64_t target_us) {
    PlayerControl& playback = state->playback;
    const MediaSessionSnapshot now = read_media_session(state.get());
    if (now.timeline != MediaTimeline::DurationKnown || !now.seekable || state->keys.key_capture_active) return;
    if (target_us < 0 || target_us > now.duration_us) return;
    const MediaTime delta = MediaTime(saturating_mul10(target_us)) - playback.position.load();
    if (delta != MediaTime::zero()) playback.seek_delta.add(delta);
}

void MediaControls::Impl::call(const gchar* interface, const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    const std::string_view m(method);
    if (std::string_view(interface) == kRootInterface) {
        if (m == "Raise") {
            if (hooks.raise) hooks.raise();
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "Quit is not offered");
        }
        return;
    }
    static constexpr std::pair<std::string_view, MediaCommand> kCommands[] = {
        {"Next", MediaCommand::Next},           {"Previous", MediaCommand::Previous}, {"Pause", MediaCommand::Pause},
        {"PlayPause", MediaCommand::PlayPause}, {"Stop", MediaCommand::Stop},         {"Play", MediaCommand::Play}};
    for (const auto& [name, command] : kCommands) {
        if (m != name) continue;
        apply_media_command(command, *state);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (m == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        std::int64_t target = 0;
        if (!__builtin_add_overflow(read_media_position_us(state.get()), offset, &target)) {
            const MediaSessionSnapshot now = read_media_session(state.get());
            // A seek past either end goes to that end, as the interface asks.
            if (now.timeline == MediaTimeline::DurationKnown) seek_to(clamp_position(target, now.duration_us));
        }
    } else if (m == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &track, &position);
        const std::optional<NowPlaying> now = state->now_playing.get();
        if (now && track_path(now->item) == track) seek_to(position);  // a stale track's request is dropped
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "OpenUri is not offered");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

Result<void> MediaControls::Impl::update_media_controls_state(const MediaSessionSnapshot& snapshot, std::int64_t position_us, bool jumped) {
    published = published_state_of(snapshot, position_us);
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char* name : kPublishedProperties) g_variant_builder_add(&changed, "{sv}", name, property(kPlayerInterface, name));
    GError* raw = nullptr;
    bool sent = g_dbus_connection_emit_signal(
        bus, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), &raw);
    ErrorPtr error(raw);
    if (sent && jumped) {
        sent = g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                             g_variant_new("(x)", static_cast<gint64>(published.position_us)), &raw);
        error.reset(raw);
    }
    if (!sent) return fail(error_text(error.get()));
    return {};
}

void MediaControls::Impl::check() {
    if (stop) return;
    const auto now = std::chrono::steady_clock::now();
    const MediaSessionSnapshot snapshot = read_media_session(state.get());
    const std::int64_t position = read_media_position_us(state.get());
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_check).count();
    last_check = now;
    const MediaSessionWatch::Verdict verdict = watch->check(snapshot, position, elapsed);
    if (!verdict.publish) return;
    const std::int64_t shown = verdict.jumped ? position : read_media_position_us(state.get());
    if (auto sent = update_media_controls_state(snapshot, shown, verdict.jumped); !sent)
        NUVRA_LOG_WARN(kLogTarget, "media controls: state not published: {}", sent.error().text());
}

Result<void> MediaControls::Impl::set_up(GMainContext* context) {
    auto opened = platform::shell_services::open_session_bus();
    if (!opened) return fail(opened.error().text());
    bus = *opened;
    GError* raw = nullptr;
    node = g_dbus_node_info_new_for_xml(kIntrospection, &raw);
    ErrorPtr error(raw);
    if (!node) return fail(error_text(error.get()));
    for (const char* name : {kRootInterface, kPlayerInterface}) {
        const guint id = g_dbus_connection_register_object(bus, kObjectPath, g_dbus_node_info_lookup_interface(node, name),
                                                           &kVTable, this, nullptr, &raw);
        error.reset(raw);
        if (id == 0) return fail(error_text(error.get()));
        registrations.push_back(id);
    }
    // The plain name when it is free, else one that names this process, as the interface allows.
    for (const std::string& name : {std::string(kBusName), fmt::format("{}.instance{}", kBusName, ::getpid())}) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &raw);
        error.reset(raw);
        if (!reply) return fail(error_text(error.get()));
        guint32 outcome = 0;
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
        if (outcome == 1 || outcome == 4) {  // primary owner, or already
            NUVRA_LOG_DEBUG(kLogTarget, "media controls: bus name {}", name);
            last_check = std::chrono::steady_clock::now();
            const MediaSessionSnapshot first = read_media_session(state.get());
            const std::int64_t position = read_media_position_us(state.get());
            watch.emplace(first, position);
            if (auto sent = update_media_controls_state(first, position, false); !sent)
                NUVRA_LOG_WARN(kLogTarget, "media controls: first state not published: {}", sent.error().text());
            GSource* timer = g_timeout_source_new(kCheckPeriodMs);
            g_source_set_callback(timer, on_check, this, nullptr);
            g_source_attach(timer, context);
            g_source_unref(timer);
            return {};
        }
    }
    return fail("the player's bus name is taken");
}

void MediaControls::Impl::tear_down() {
    if (bus) {
        for (const guint id : registrations) g_dbus_connection_unregister_object(bus, id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
    }
    registrations.clear();
    if (node) g_dbus_node_info_unref(node);
    node = nullptr;
}

void MediaControls::Impl::run(std::promise<Result<void>> started) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);  // the bus delivers its calls to this thread
    Result<void> ready = set_up(context);
    GMainLoop* main_loop = ready ? g_main_loop_new(context, FALSE) : nullptr;
    if (main_loop) loop = main_loop;
    started.set_value(ready);
    if (main_loop) {
        if (!stop) g_main_loop_run(main_loop);
        loop = nullptr;
        g_main_loop_unref(main_loop);
    }
    tear_down();
    while (g_main_context_iteration(context, FALSE)) {  // let the closed connection's sources go
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MediaControls::~MediaControls() {
    impl_->stop = true;
    // The loop is only quit once it runs; quitting before `g_main_loop_run` is seen through `stop`.
    while (impl_->thread.joinable()) {
        if (GMainLoop* loop = impl_->loop.load()) g_main_loop_quit(loop);
        if (!impl_->loop.load()) {
            impl_->thread.join();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Result<std::unique_ptr<MediaControls>> MediaControls::start(std::shared_ptr<SharedWindowState> state, Hooks hooks) {
    auto impl = std::make_unique<Impl>();
    impl->state = std::move(state);
    impl->hooks = std::move(hooks);
    std::promise<Result<void>> started;
    std::future<Result<void>> ready = started.get_future();
    Impl* raw = impl.get();
    auto thread = NamedThread::start("smtc", [raw, started = std::move(started)]() mutable { raw->run(std::move(started)); },
                                     {.stack_bytes = kDefaultStackBytes});
    if (!thread) return fail(fmt::format("smtc: no watcher thread: {}", thread.error().text()));
    impl->thread = std::move(*thread);
    if (auto outcome = ready.get(); !outcome) {
        impl->thread.join();
        return std::unexpected(outcome.error());
    }
    return std::make_unique<MediaControls>(std::move(impl));
}

std::unique_ptr<MediaControls> start_media_controls(std::shared_ptr<SharedWindowState> state, MediaControls::Hooks hooks) {
    auto controls = MediaControls::start(std::move(state), std::move(hooks));
    if (!controls) {
        NUVRA_LOG_INFO(kLogTarget, "running without system media controls: {}", controls.error().text());
        return nullptr;
    }
    NUVRA_LOG_INFO(kLogTarget, "system media controls registered");
    return std::move(*controls);
}

}  // namespace nuvra::native::shell
