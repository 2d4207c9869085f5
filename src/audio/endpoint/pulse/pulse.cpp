#include "audio/endpoint/pulse/pulse.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::audio::endpoint::pulse {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::endpoint::pulse";
using Clock = std::chrono::steady_clock;

bool context_failed(pa_context* context) {
    const pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

struct SinkQuery {
    SinkList list;
    bool server_done = false;
    bool sinks_done = false;
    std::optional<std::string> default_name;
    std::vector<std::pair<EndpointEntry, std::uint16_t>> sinks;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto* query = static_cast<SinkQuery*>(data);
    if (info != nullptr && info->default_sink_name != nullptr) query->default_name = info->default_sink_name;
    query->server_done = true;
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* query = static_cast<SinkQuery*>(data);
    if (eol != 0) {
        query->sinks_done = true;
        return;
    }
    if (info == nullptr || info->name == nullptr) return;
    query->sinks.push_back({EndpointEntry{info->name, info->description ? info->description : ""},
                            static_cast<std::uint16_t>(info->channel_map.channels)});
}

Result<SinkQuery> query_sinks(PulseConnection& connection) {
    SinkQuery query;
    if (!connection.finish(pa_context_get_server_info(connection.context(), on_server_info, &query)) ||
        !connection.finish(pa_context_get_sink_info_list(connection.context(), on_sink_info, &query)))
        return fail(ErrorKind::Io, connection.last_error());
    return query;
}

// The watcher's thread and what stops it. The thread is joined when the process exits, before
// the statics it uses (the log among them) are destroyed.
struct Watcher {
    std::mutex mutex;  // guards connection
    const PulseConnection* connection = nullptr;
    std::atomic<bool> is_stopping{false};
    NamedThread thread;
};

Watcher& watcher() {
    static Watcher& instance = *new Watcher();  // never destroyed: the exit handler uses it
    return instance;
}

void stop_endpoint_watcher() {
    Watcher& w = watcher();
    w.is_stopping = true;
    {
        std::lock_guard lock(w.mutex);
        if (w.connection != nullptr) w.connection->wakeup();
    }
    if (w.thread.joinable()) w.thread.join();
}

void endpoint_watcher() {
    auto connection = PulseConnection::connect("Nuvra endpoint watch");
    if (!connection) {
        if (claim_no_sound_warning())
            NUVRA_LOG_WARN(kLogTarget, "audio endpoint watcher: enumerator unavailable ({})", connection.error().text());
        else
            NUVRA_LOG_INFO(kLogTarget, "audio endpoint watcher: enumerator unavailable ({})", connection.error().text());
        mark_endpoints_ready();
        return;
    }
    PulseConnection& pulse = **connection;
    Watcher& w = watcher();
    {
        std::lock_guard lock(w.mutex);
        w.connection = &pulse;
    }
    struct Unregister {
        Watcher& w;
        ~Unregister() {
            std::lock_guard lock(w.mutex);
            w.connection = nullptr;
        }
    } unregister{w};
    bool is_dirty = false;
    pa_context_set_subscribe_callback(
        pulse.context(),
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* flag) { *static_cast<bool*>(flag) = true; },
        &is_dirty);
    const bool is_subscribed = pulse.finish(pa_context_subscribe(
        pulse.context(), static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr));
    auto refresh = [&] {
        auto sinks = enumerate_sinks(pulse);
        if (!sinks) {
            NUVRA_LOG_WARN(kLogTarget, "audio endpoint enumeration failed ({}); listing the default only", sinks.error().text());
            mark_endpoints_ready();
            return;
        }
        update_endpoint_table(std::move(sinks->endpoints), std::move(sinks->default_endpoint));
    };
    refresh();
    if (!is_subscribed) {
        NUVRA_LOG_WARN(kLogTarget, "audio endpoint watcher: registration failed ({}); not following", pulse.last_error());
        return;
    }
    while (!w.is_stopping) {
        if (!pulse.iterate()) {
            if (!w.is_stopping) NUVRA_LOG_WARN(kLogTarget, "audio endpoint watcher: wait failed; not following further changes");
            return;
        }
        if (w.is_stopping) return;
        // A burst of server events collapses into one refresh.
        if (std::exchange(is_dirty, false)) refresh();
    }
}

}  // namespace

Result<std::unique_ptr<PulseConnection>> PulseConnection::connect(std::string_view client_name,
                                                                  std::chrono::milliseconds timeout) {
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->mainloop_ = pa_mainloop_new();
    if (connection->mainloop_ == nullptr) return fail(ErrorKind::Io, "the sound server's event loop could not be made");
    connection->context_ = pa_context_new(pa_mainloop_get_api(connection->mainloop_), std::string(client_name).c_str());
    if (connection->context_ == nullptr) return fail(ErrorKind::Io, "the sound server's client could not be made");
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(ErrorKind::NotFound, connection->last_error());
    pa_context* context = connection->context_;
    const bool is_ready = connection->run_until(
        [context] { return pa_context_get_state(context) == PA_CONTEXT_READY || context_failed(context); }, timeout);
    if (!is_ready || pa_context_get_state(context) != PA_CONTEXT_READY) {
        const int code = pa_context_errno(context);
        return fail(ErrorKind::NotFound, code != 0 ? pa_strerror(code) : std::string("the sound server did not answer"));
    }
    return connection;
}

PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_ != nullptr) pa_mainloop_free(mainloop_);
}

bool PulseConnection::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(mainloop_, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
            pa_mainloop_dispatch(mainloop_) < 0)
            return false;
    }
    return true;
}

bool PulseConnection::finish(pa_operation* operation, std::chrono::milliseconds timeout) {
    if (operation == nullptr) return false;
    const bool is_done = run_until(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || context_failed(context_); }, timeout);
    const bool is_ok = is_done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!is_ok) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return is_ok;
}

bool PulseConnection::iterate() {
    return pa_mainloop_iterate(mainloop_, 1, nullptr) >= 0 && !context_failed(context_);
}

bool PulseConnection::is_connected() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

void PulseConnection::wakeup() const { pa_mainloop_wakeup(mainloop_); }

std::string PulseConnection::last_error() const {
    const int code = context_ != nullptr ? pa_context_errno(context_) : 0;
    return code != 0 ? pa_strerror(code) : std::string("the sound server connection ended");
}

Result<SinkList> enumerate_sinks(PulseConnection& connection) {
    auto query = query_sinks(connection);
    if (!query) return std::unexpected(query.error());
    SinkList list;
    for (auto& [entry, channels] : query->sinks) {
        if (query->default_name == entry.id) list.default_endpoint = entry;
        list.endpoints.push_back(std::move(entry));
    }
    return list;
}

Result<std::uint16_t> sink_channels(PulseConnection& connection, const std::optional<std::string>& id) {
    auto query = query_sinks(connection);
    if (!query) return std::unexpected(query.error());
    const std::optional<std::string>& wanted = id ? id : query->default_name;
    for (const auto& [entry, channels] : query->sinks) {
        if (entry.id == wanted) return channels;
    }
    return fail(ErrorKind::NotFound, "no such sink");
}

void start_endpoint_watcher() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto thread = NamedThread::start("audio-endpoint-watch", [] { endpoint_watcher(); },
                                         {.stack_bytes = kDefaultStackBytes});
        if (!thread) {
            NUVRA_LOG_WARN(kLogTarget, "audio endpoint watcher not started: {}", thread.error().text());
            mark_endpoints_ready();
            return;
        }
        watcher().thread = std::move(*thread);  // follows the server for the life of the process
        std::atexit(stop_endpoint_watcher);
    });
}

std::uint16_t probe_endpoint_channels() {
    auto connection = PulseConnection::connect("Nuvra channel probe");
    if (!connection) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio: endpoint channel probe failed ({}); assuming stereo", connection.error().text());
        return 2;
    }
    auto channels = sink_channels(**connection, target_endpoint_id());
    if (!channels || *channels == 0) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio: no render endpoint ({}); assuming stereo",
                        channels ? std::string("no channels") : channels.error().text());
        return 2;
    }
    NUVRA_LOG_INFO(kLogTarget, "audio: endpoint mixes {} channels", *channels);
    return *channels;
}

}  // namespace nuvra::audio::endpoint::pulse
