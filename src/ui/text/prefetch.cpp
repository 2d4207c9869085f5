#include "ui/text/prefetch.h"

#include "logging/logging.h"

namespace nuvra::ui::text {
namespace {
constexpr const char* kLogTarget = "nuvra::ui::text";
}  // namespace

std::shared_ptr<FontPrefetch> FontPrefetch::start() {
    std::shared_ptr<FontPrefetch> fonts(new FontPrefetch());
    auto started = Prefetch<std::shared_ptr<FontSet>>::start("ui-fonts", [] { return text_system_new(); });
    if (!started)
        NUVRA_LOG_WARN(kLogTarget, "font prefetch not started: {}", started.error().text());
    else
        fonts->prefetch_ = std::move(*started);
    return fonts;
}

std::shared_ptr<FontSet> FontPrefetch::take() {
    if (taken_) return taken_;
    if (prefetch_) {
        std::string failure;
        if (auto value = prefetch_->take(&failure)) taken_ = std::move(*value);
        else if (!failure.empty()) NUVRA_LOG_WARN(kLogTarget, "font prefetch failed: {}", failure);
        prefetch_.reset();
    }
    if (!taken_) taken_ = text_system_new();
    return taken_;
}

}  // namespace nuvra::ui::text
