#include "audio/endpoint/endpoint.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <utility>

#include "logging/logging.h"

namespace nuvra::audio::endpoint {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::endpoint";

struct EndpointTable {
    std::mutex mutex;  // guards every field below
    std::vector<EndpointEntry> endpoints;
    std::optional<EndpointEntry> default_endpoint;
    std::optional<std::string> picked_id;
    std::string picked_name;
    bool list_known = false;
};

EndpointTable& table() {
    static EndpointTable& instance = *new EndpointTable();  // never destroyed: threads may still use it at exit
    return instance;
}

struct Listeners {
    std::mutex mutex;  // guards items
    std::vector<std::shared_ptr<ChangeListener>> items;
};

Listeners& listeners() {
    static Listeners& instance = *new Listeners();  // never destroyed: threads may still use it at exit
    return instance;
}

struct ReadyFlag {
    std::mutex mutex;  // guards is_ready
    std::condition_variable changed;
    bool is_ready = false;
};

ReadyFlag& ready_flag() {
    static ReadyFlag& instance = *new ReadyFlag();  // never destroyed: threads may still use it at exit
    return instance;
}

std::atomic<std::uint64_t> g_change_count{0};
std::atomic<bool> g_no_sound_warned{false};

const EndpointEntry* find_listed(const std::vector<EndpointEntry>& list, const std::string& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const EndpointEntry& e) { return e.id == id; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

void ChangeListener::notify() {
    changed_ = true;
    wake();
}

void ChangeListener::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void ChangeListener::wake() {
    std::lock_guard lock(mutex_);
    if (waker_) waker_();
}

void add_endpoint_listener(std::shared_ptr<ChangeListener> listener) {
    std::lock_guard lock(listeners().mutex);
    listeners().items.push_back(std::move(listener));
}

void remove_endpoint_listener(const ChangeListener* listener) {
    std::lock_guard lock(listeners().mutex);
    auto& items = listeners().items;
    std::erase_if(items, [&](const auto& item) { return item.get() == listener; });
}

void signal_endpoint_change() {
    g_change_count.fetch_add(1);
    std::vector<std::shared_ptr<ChangeListener>> copy;
    {
        std::lock_guard lock(listeners().mutex);
        copy = listeners().items;
    }
    for (const auto& listener : copy) listener->notify();
}

std::uint64_t endpoint_change_count() { return g_change_count.load(); }

void pick_audio_output(std::optional<EndpointEntry> pick) {
    EndpointTable& t = table();
    {
        std::unique_lock lock(t.mutex);
        if (pick) {
            if (const EndpointEntry* listed = find_listed(t.endpoints, pick->id)) pick->name = listed->name;
        }
        if (!pick) {
            if (!t.picked_id) return;
            NUVRA_LOG_INFO(kLogTarget, "audio output picked: system default");
        } else if (t.picked_id == pick->id && t.picked_name == pick->name) {
            return;
        } else if (t.list_known && find_listed(t.endpoints, pick->id) == nullptr) {
            NUVRA_LOG_INFO(kLogTarget, "audio output picked: \"{}\" ({}), not available; playing on the system default",
                           pick->name, pick->id);
        } else {
            NUVRA_LOG_INFO(kLogTarget, "audio output picked: \"{}\" ({})", pick->name, pick->id);
        }
        t.picked_id = pick ? std::optional(pick->id) : std::nullopt;
        t.picked_name = pick ? pick->name : std::string();
    }
    signal_endpoint_change();
}

std::optional<EndpointEntry> resolved_audio_endpoint() {
    EndpointTable& t = table();
    std::lock_guard lock(t.mutex);
    if (t.picked_id) {
        if (const EndpointEntry* listed = find_listed(t.endpoints, *t.picked_id)) return *listed;
    }
    return t.default_endpoint;
}

std::optional<std::string> target_endpoint_id() {
    EndpointTable& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.picked_id) return std::nullopt;
    if (!t.list_known || find_listed(t.endpoints, *t.picked_id) != nullptr) return t.picked_id;
    return std::nullopt;
}

EndpointsSnapshot audio_endpoints_snapshot() {
    EndpointTable& t = table();
    std::lock_guard lock(t.mutex);
    EndpointsSnapshot snapshot{t.endpoints, t.default_endpoint, t.picked_id, t.picked_name, t.default_endpoint};
    if (t.picked_id) {
        if (const EndpointEntry* listed = find_listed(t.endpoints, *t.picked_id)) snapshot.resolved = *listed;
    }
    return snapshot;
}

void update_endpoint_table(std::vector<EndpointEntry> endpoints, std::optional<EndpointEntry> default_endpoint) {
    EndpointTable& t = table();
    bool was_known = false;
    {
        std::lock_guard lock(t.mutex);
        was_known = std::exchange(t.list_known, true);
        const bool unchanged = endpoints == t.endpoints && default_endpoint == t.default_endpoint;
        if (unchanged && was_known) {
            mark_endpoints_ready();
            return;
        }
        if (!unchanged) {
            if (!default_endpoint) {
                NUVRA_LOG_INFO(kLogTarget, "no default audio endpoint");
            } else {
                NUVRA_LOG_INFO(kLogTarget, "default audio endpoint: \"{}\" ({}), {} enabled", default_endpoint->name,
                               default_endpoint->id, endpoints.size());
            }
            if (t.picked_id) {
                if (const EndpointEntry* listed = find_listed(endpoints, *t.picked_id)) {
                    t.picked_name = listed->name;
                } else {
                    NUVRA_LOG_INFO(kLogTarget, "picked audio output \"{}\" is not available; playing on the system default",
                                   t.picked_name);
                }
            }
            t.endpoints = std::move(endpoints);
            t.default_endpoint = std::move(default_endpoint);
        }
    }
    signal_endpoint_change();
    mark_endpoints_ready();
}

void mark_endpoints_ready() {
    ReadyFlag& flag = ready_flag();
    {
        std::lock_guard lock(flag.mutex);
        if (flag.is_ready) return;
        flag.is_ready = true;
    }
    flag.changed.notify_all();
}

bool wait_endpoints_ready(std::chrono::milliseconds limit) {
    ReadyFlag& flag = ready_flag();
    std::unique_lock lock(flag.mutex);
    return flag.changed.wait_for(lock, limit, [&] { return flag.is_ready; });
}

bool claim_no_sound_warning() { return !g_no_sound_warned.exchange(true); }

}  // namespace nuvra::audio::endpoint
