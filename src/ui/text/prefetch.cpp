#include "ui/text/prefetch.h"

#include "logging/logging.h"

namespace nuvra::ui::text {
namespace {
constexpr const char* kLogTarget = "nuvra::ui::text";
}  // namespace

std::shared_ptr<FontPrefetch> FontPrefetch::start() {
    std::shared_ptr<FontPrefetch> prefetch(new FontPrefetch());
    std::promise<std::shared_ptr<FontSet>> promise;
    prefetch->result_ = promise.get_future();
    auto thread = NamedThread::start("ui-fonts", [promise = std::move(promise)]() mutable {
        try {
            promise.set_value(text_system_new());
        } catch (...) {
            promise.set_exception(std::current_exception());  // the render thread builds it instead
        }
    });
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "font prefetch not started: {}", thread.error().text());
        prefetch->result_ = {};
        return prefetch;
    }
    prefetch->thread_ = std::move(*thread);
    return prefetch;
}

std::shared_ptr<FontSet> FontPrefetch::take() {
    if (taken_) return taken_;
    if (result_.valid()) {
        try {
            taken_ = result_.get();
        } catch (const std::exception& e) {
            NUVRA_LOG_WARN(kLogTarget, "font prefetch failed: {}", e.what());
        }
    }
    if (thread_.joinable()) thread_.join();
    if (!taken_) taken_ = text_system_new();
    return taken_;
}

FontPrefetch::~FontPrefetch() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace nuvra::ui::text
