#include "video/pipeline/edit_chain/params/thumbnail_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "video/pipeline/edit_chain/params/applied_params.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

std::uint32_t saturating(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

bool uses_depth_part(const EditParams& p) {
    const std::size_t count = std::min<std::size_t>(p.local_count, p.local.size());
    for (std::size_t i = 0; i < count; ++i)
        for (const auto& part : p.local[i].mask.used())
            if (part.kind() == editor::mask_list::MaskKind::Depth) return true;
    return false;
}

}  // namespace

ThumbnailLayout thumbnail_layout(std::size_t tiles, float aspect) {
    const double n = static_cast<double>(std::max<std::size_t>(tiles, 1));
    const double a = aspect;
    double base_w, base_h;
    if (a >= 1.5) {
        base_w = std::min(256 * a, 2048.0), base_h = 256;
    } else {
        base_w = 384, base_h = std::min(384 / std::max(a, 0.001), 2048.0);
    }
    const double f = std::min(1.0, std::sqrt(4194304.0 / (base_w * base_h * n)));
    ThumbnailLayout l;
    l.tile_width = std::max(8u, saturating(std::round(base_w * f)));
    l.tile_height = std::max(8u, saturating(std::round(base_h * f)));
    const auto fit = std::max(1u, 8192 / l.tile_width);
    l.columns = std::max(1u, std::min(static_cast<std::uint32_t>(std::ceil(std::sqrt(n))), fit));
    l.rows = static_cast<std::uint32_t>(std::ceil(n / l.columns));
    l.atlas_width = std::min(l.tile_width * l.columns, 8192u);
    l.atlas_height = std::min(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{l.rows} * l.tile_height, 8192)), 8192u);
    return l;
}

std::optional<std::vector<EditParams>> thumbnail_edit_params(const std::optional<std::vector<EditParams>>& tiles,
                                                             std::size_t views) {
    if (!tiles) return std::nullopt;
    std::vector<EditParams> out = *tiles;
    if (views == 1)
        for (EditParams& p : out) neutralize_pair_members(p);
    return out;
}

bool thumbnails_stale(const ThumbnailFacts& f) {
    if (!f.source_loaded) return false;
    if (!f.editing || f.bypass || !f.driver_asks) return false;
    const auto blocks = f.tiles ? thumbnail_edit_params(*f.tiles, f.views) : std::nullopt;
    if (!blocks) return false;
    if (!f.made || f.made->source_generation != f.source_generation) return true;
    if (f.made->blocks.size() != blocks->size()) return true;
    for (std::size_t i = 0; i < blocks->size(); ++i)
        if (!(f.made->blocks[i] == (*blocks)[i])) return true;
    if (!f.has_depth) {
        if (!f.made->depth) return false;
    } else if (f.made->depth && f.made->depth_generation == f.depth_generation) {
        return false;
    }
    return std::any_of(blocks->begin(), blocks->end(), uses_depth_part);
}

std::vector<std::array<std::uint32_t, 2>> reduce_chain(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
                                                      std::uint32_t tile_height) {
    std::vector<std::array<std::uint32_t, 2>> levels;
    std::array<std::uint32_t, 2> last{width, height};
    auto too_big = [&](const std::array<std::uint32_t, 2>& l) {
        return std::uint64_t{4} * tile_width < l[0] || std::uint64_t{4} * tile_height < l[1];
    };
    while (too_big(last)) {
        last = {std::max((last[0] + 3) / 4, tile_width), std::max((last[1] + 3) / 4, tile_height)};
        levels.push_back(last);
    }
    const std::array<std::uint32_t, 2> tile{tile_width, tile_height};
    if (levels.empty() || levels.back() != tile) levels.push_back(tile);
    return levels;
}

}  // namespace nuvra::video::pipeline::edit_chain
