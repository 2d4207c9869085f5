#include "native/shell/pointer_size.h"

#include <algorithm>

#include "core/thread.h"
#include "logging/logging.h"
#include "platform/window/window.h"

namespace nuvra::native::shell {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::pointer_size";

void watch_pointer_size(const std::shared_ptr<SharedWindowState>& state) {
    auto watch = platform::window::SettingsWatch::open();
    if (!watch) {
        NUVRA_LOG_WARN(kLogTarget, "pointer size: watching the setting stopped ({}); a change takes effect at the next start",
                       watch.error().text());
        return;
    }
    for (;;) {
        if (auto changed = (*watch)->wait_for_change(); !changed) {
            NUVRA_LOG_WARN(kLogTarget,
                           "pointer size: watching the setting stopped ({}); a change takes effect at the next start",
                           changed.error().text());
            return;
        }
        read_pointer_size(*state, (*watch)->pointer_size());
    }
}

}  // namespace

float pointer_scale_for(std::optional<std::uint32_t> size_px) {
    if (!size_px) return 1.0f;
    const std::uint32_t size = std::clamp(*size_px, kStandardPointerSize, 8 * kStandardPointerSize);
    return static_cast<float>(size) / static_cast<float>(kStandardPointerSize);
}

void read_pointer_size(SharedWindowState& state, std::optional<std::uint32_t> size_px) {
    const float scale = pointer_scale_for(size_px);
    if (state.pointer_scale.exchange(scale) == scale) return;
    NUVRA_LOG_DEBUG(kLogTarget, "system pointer size {}x standard", scale);
}

void start_pointer_size_watch(std::shared_ptr<SharedWindowState> state) {
    read_pointer_size(*state, platform::window::pointer_size_setting());
    auto thread = NamedThread::start("pointer-size-watch", [state] { watch_pointer_size(state); },
                                     {.stack_bytes = kDefaultStackBytes});
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "pointer size: could not start watching the setting ({})", thread.error().text());
        return;
    }
    thread->detach();
}

}  // namespace nuvra::native::shell
