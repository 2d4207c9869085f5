#include <fmt/format.h>

#include "logging/logging.h"
#include "ui/baked/baked.h"

namespace nuvra::ui::baked {
namespace {
constexpr const char* kLogTarget = "nuvra::ui::icon";
}  // namespace

std::vector<std::uint8_t> halve_mask(std::span<const std::uint8_t> mask, std::uint32_t size) {
    const std::uint32_t half = std::max(size / 2, 1u);
    std::vector<std::uint8_t> out(std::size_t{half} * half);
    for (std::uint32_t y = 0; y < half; ++y) {
        for (std::uint32_t x = 0; x < half; ++x) {
            const std::size_t row = std::size_t{2 * y} * size, below = row + size;
            const unsigned sum = mask[row + 2 * x] + mask[row + 2 * x + 1] + mask[below + 2 * x] + mask[below + 2 * x + 1];
            out[std::size_t{y} * half + x] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
    return out;
}

Result<IconAtlas> icon_atlas_from_pngs(std::span<const std::span<const std::uint8_t>> pngs) {
    IconAtlas atlas;
    for (std::uint32_t n = 0; n < kIconLevels; ++n) {
        const std::size_t side = kIconSize >> n;
        atlas.levels[n].reserve(side * side * pngs.size());
    }
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        auto picture = decode_png_rgba(pngs[i]);
        if (!picture)
            return std::unexpected(Error(ErrorKind::InvalidData,
                                         "icon PNG could not be decoded; the embedded icon data is out of step with "
                                         "the build: " + picture.error().text()));
        if (picture->width != kIconSize || picture->height != kIconSize)
            return std::unexpected(Error(ErrorKind::InvalidData, fmt::format("icon layer {} has unexpected dimensions", i)));
        std::vector<std::uint8_t> mask(std::size_t{kIconSize} * kIconSize);
        for (std::size_t p = 0; p < mask.size(); ++p) mask[p] = picture->rgba[p * 4 + 3];
        atlas.levels[0].insert(atlas.levels[0].end(), mask.begin(), mask.end());
        for (std::uint32_t n = 1; n < kIconLevels; ++n) {
            mask = halve_mask(mask, kIconSize >> (n - 1));
            atlas.levels[n].insert(atlas.levels[n].end(), mask.begin(), mask.end());
        }
    }
    return atlas;
}

Result<IconAtlas> icon_atlas_build() { return icon_atlas_from_pngs(icon_pngs()); }

BakedPrefetch<IconAtlas> start_icon_atlas_prefetch() {
    auto started = Prefetch<Result<IconAtlas>>::start("icon-atlas", [] { return icon_atlas_build(); });
    if (started) return std::move(*started);
    NUVRA_LOG_WARN(kLogTarget, "icon atlas prefetch not started: {}", started.error().text());
    return nullptr;
}

Result<IconAtlas> take_icon_atlas(const BakedPrefetch<IconAtlas>& prefetch) {
    if (prefetch)
        if (auto taken = prefetch->take()) return std::move(*taken);
    return icon_atlas_build();
}

}  // namespace nuvra::ui::baked
