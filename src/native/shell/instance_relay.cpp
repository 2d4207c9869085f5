#include "native/shell/instance_relay.h"

#include <algorithm>
#include <utility>

#include "logging/logging.h"
#include "native/shell/app_message.h"

namespace nuvra::native::shell {
namespace pw = platform::window;
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::instance_relay";

using Peers = std::vector<pw::WindowOps::PeerWindow>;

bool only_own(const Peers& peers) {
    return std::ranges::none_of(peers, [](const auto& peer) { return !peer.own; });
}

// The facts of every window; the own one is never asked (it would wait for itself).
std::vector<RelayWindow> facts_of(pw::WindowOps& window, const Peers& peers, bool own_overlay_on) {
    std::vector<RelayWindow> facts;
    facts.reserve(peers.size());
    for (const auto& peer : peers) {
        bool active = own_overlay_on;
        if (!peer.own) {
            const auto answer = window.send_to_window(peer.handle, app_message(AppMessage::QueryClickThrough),
                                                      kInstanceQueryTimeout);
            active = answer && *answer != 0;  // hung, slow or gone: not active
        }
        facts.push_back({peer.own, active, peer.hidden});
    }
    return facts;
}

void post_to_instance(pw::WindowOps& window, std::uint64_t handle, AppMessage message, std::uint64_t wparam) {
    if (auto posted = window.post_to_window(handle, app_message(message, wparam)); !posted)
        NUVRA_LOG_DEBUG_F(kLogTarget, ({{"e", posted.error().text()}}), "could not reach another Nuvra instance");
}

}  // namespace

std::vector<RelayTarget> click_through_targets(std::span<const RelayWindow> windows) {
    std::vector<RelayTarget> targets;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].active) targets.push_back({i, false});
    if (!targets.empty()) return targets;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].hidden) return {{i, true}};
    return {};
}

std::optional<std::size_t> diagnostics_target(std::span<const RelayWindow> windows) {
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].active) return i;
    return std::nullopt;
}

void route_click_through_chord(pw::WindowOps& window, bool own_overlay_on, const std::function<void()>& toggle_own) {
    const Peers peers = window.windows_of_class();
    if (only_own(peers)) return toggle_own();
    const auto facts = facts_of(window, peers, own_overlay_on);
    bool toggled = false;
    for (const RelayTarget& target : click_through_targets(facts)) {
        const auto& peer = peers[target.index];
        NUVRA_LOG_DEBUG_F(kLogTarget, ({{"target_pid", peer.pid}, {"on", target.on}}),
                          "click-through chord routed to an Nuvra instance");
        if (peer.own) {
            if (target.on != own_overlay_on && !std::exchange(toggled, true)) toggle_own();
            continue;
        }
        // The receiver raises its own window when it switches off; X11 needs no permission for that.
        post_to_instance(window, peer.handle, AppMessage::SetClickThrough, target.on ? 1 : 0);
    }
}

void route_diagnostics_chord(pw::WindowOps& window, bool own_overlay_on, const std::function<void()>& count_own) {
    const Peers peers = window.windows_of_class();
    if (only_own(peers)) return count_own();
    const auto facts = facts_of(window, peers, own_overlay_on);
    const auto target = diagnostics_target(facts);
    if (!target || peers[*target].own) return count_own();
    NUVRA_LOG_DEBUG_F(kLogTarget, ({{"target_pid", peers[*target].pid}}), "diagnostics chord routed to an Nuvra instance");
    post_to_instance(window, peers[*target].handle, AppMessage::DiagnosticsChord, 0);
}

void ask_instances_to_reregister_hotkeys(pw::WindowOps& window) {
    for (const auto& peer : window.windows_of_class())
        if (!peer.own) post_to_instance(window, peer.handle, AppMessage::RegisterHotkeys, 0);
}

bool other_instance_running(pw::WindowOps& window) { return !only_own(window.windows_of_class()); }

}  // namespace nuvra::native::shell
