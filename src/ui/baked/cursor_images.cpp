#include "logging/logging.h"
#include "ui/baked/baked.h"
#include "ui/baked/internal/embedded.h"

namespace nuvra::ui::baked {

namespace {
constexpr const char* kLogTarget = "nuvra::ui::cursor";
}  // namespace

Result<CursorImages> cursor_images_load() {
    CursorImages images;
    const auto pngs = cursor_pngs();
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        auto picture = decode_png_rgba(pngs[i]);
        if (!picture)
            return std::unexpected(Error(ErrorKind::InvalidData, "baked cursor PNG invalid: " + picture.error().text()));
        images.pictures[i] = std::move(*picture);
    }
    return images;
}

BakedPrefetch<CursorImages> start_cursor_sprites_prefetch() {
    auto started = Prefetch<Result<CursorImages>>::start("cursor-sprites", [] { return cursor_images_load(); });
    if (started) return std::move(*started);
    NUVRA_LOG_WARN(kLogTarget, "cursor sprite prefetch not started: {}", started.error().text());
    return nullptr;
}

Result<CursorImages> take_cursor_images(const BakedPrefetch<CursorImages>& prefetch) {
    if (prefetch)
        if (auto taken = prefetch->take()) return std::move(*taken);
    return cursor_images_load();
}

}  // namespace nuvra::ui::baked
