#include <algorithm>
#include <utility>

#include "app/render_loop/presenter/surface_rules.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeadsetResizeRest = 120ms;
constexpr std::uint32_t kMaxAcquireSamples = 20;

}  // namespace

std::string_view acquire_status_name(AcquireStatus status) {
    switch (status) {
        case AcquireStatus::Success: return "Success";
        case AcquireStatus::Suboptimal: return "Suboptimal";
        case AcquireStatus::Timeout: return "Timeout";
        case AcquireStatus::Occluded: return "Occluded";
        case AcquireStatus::Outdated: return "Outdated";
        case AcquireStatus::Lost: return "Lost";
        case AcquireStatus::OutOfMemory: return "OutOfMemory";
    }
    return "Unknown";
}

AcquireDecision decide_acquisition(AcquireStatus status, bool& surface_hidden) {
    AcquireDecision decision;
    switch (status) {
        case AcquireStatus::Success:
            decision.log_visible_again = std::exchange(surface_hidden, false);
            decision.action = AcquireAction::Draw;
            break;
        case AcquireStatus::Suboptimal:
        case AcquireStatus::Outdated:
        case AcquireStatus::Lost: decision.action = AcquireAction::ReconfigureAndSkip; break;
        case AcquireStatus::Occluded:
            decision.log_hidden = !std::exchange(surface_hidden, true);
            decision.action = AcquireAction::HiddenSleep;
            break;
        case AcquireStatus::Timeout:
        case AcquireStatus::OutOfMemory: decision.action = AcquireAction::WarnAndSkip; break;
    }
    return decision;
}

AcquireStats next_acquire_stats(const AcquireStats& stats, float time_ms) {
    AcquireStats next;
    next.mean_ms = stats.mean_ms == 0.0f ? time_ms : 0.9f * stats.mean_ms + 0.1f * time_ms;
    const float distance = time_ms - next.mean_ms;
    next.spread_ms = 0.9f * stats.spread_ms + 0.1f * distance * distance;
    next.samples = std::min(stats.samples + 1, kMaxAcquireSamples);
    return next;
}

std::optional<Size2> resize_wanted(Size2 client, Size2 configured, bool headset_running,
                                   std::optional<PendingSize>& pending, std::chrono::steady_clock::time_point now) {
    if (client.width == 0 || client.height == 0 || client == configured) {
        pending.reset();
        return std::nullopt;
    }
    if (headset_running) {
        if (!pending || pending->width != client.width || pending->height != client.height) {
            pending = PendingSize{client.width, client.height, now};
            return std::nullopt;
        }
        if (now - pending->since < kHeadsetResizeRest) return std::nullopt;
    }
    pending.reset();
    return client;
}

}  // namespace nuvra::app::render_loop::presenter
