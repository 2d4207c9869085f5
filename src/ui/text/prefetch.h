// The "ui-fonts" prefetch: process start-up builds the UI's font set on its own thread while the
// window is being made, so that the first UI frame finds its faces loaded. The render thread takes
// the result when it builds the UI; when the thread could not start or ended without a result, the
// font set is built there instead. Start on the main thread; take on the render thread.
#pragma once

#include <memory>

#include "core/prefetch.h"
#include "ui/text/text.h"

namespace nuvra::ui::text {

class FontPrefetch {
public:
    // Starts "ui-fonts" with `text_system_new`; logs "font prefetch not started: " and the reason
    // when the thread cannot start.
    static std::shared_ptr<FontPrefetch> start();

    // The prefetched font set, waiting for the thread while it runs; built on the calling thread
    // when there is no result. Every call after the first returns the same set.
    std::shared_ptr<FontSet> take();

private:
    FontPrefetch() = default;
    std::shared_ptr<Prefetch<std::shared_ptr<FontSet>>> prefetch_;
    std::shared_ptr<FontSet> taken_;
};

}  // namespace nuvra::ui::text
