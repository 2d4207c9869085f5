#include "app/render_loop/drops/batch.h"

#include <cmath>
#include <filesystem>

#include "core/url/locator.h"
#include "input/image/stereo_pair/stereo_pair.h"
#include "input/volume/formats.h"

namespace nuvra::app::render_loop::drops {

std::optional<std::size_t> drop_row(const PanelGeometry& panel, DropPoint point, std::size_t list_length) {
    if (!panel.open || !(panel.row_height > 0)) return std::nullopt;
    const bool inside = point.x >= panel.left && point.x < panel.left + panel.width && point.y >= panel.top &&
                        point.y < panel.top + panel.height;
    if (!inside) return std::nullopt;
    const double row = std::floor((static_cast<double>(point.y) - panel.top + panel.scroll) / panel.row_height);
    if (!(row > 0)) return 0;  // a scroll offset below zero never puts a drop before the first row
    return row >= static_cast<double>(list_length) ? list_length : static_cast<std::size_t>(row);
}

std::optional<EyePair> stereo_pair_of(std::span<const std::string> locators) {
    if (locators.size() != 2) return std::nullopt;
    for (const std::string& locator : locators)
        if (!url::is_image_extension(locator)) return std::nullopt;
    const std::filesystem::path first(locators[0]), second(locators[1]);
    // The opener composes a pair from its left file and the partner its name gives; the pair is
    // one only when that partner is the other file of the batch.
    const auto partner = input::image::stereo_pair_partner(first);
    if (!partner || partner->path != second) return std::nullopt;
    if (partner->eye_of_picked == input::image::Eye::Left) return EyePair{locators[0], locators[1]};
    return EyePair{locators[1], locators[0]};
}

namespace {

// A volume file by its name alone: one of the volume formats, or a raw volume whose name gives its
// grid.
bool is_volume_name(const std::string& locator) {
    return url::volume_format_of_path(locator) != url::VolumeFormat::None ||
           input::volume::raw_grid_from_name(std::filesystem::path(locator));
}

}  // namespace

BatchDecision route_batch(std::span<const std::string> locators, const BatchContext& context) {
    if (url::is_subtitle_file(locators)) return {.route = BatchRoute::SubtitleTrack};
    if (context.volume_shown && locators.size() == 1 && is_volume_name(locators.front()))
        return {.route = BatchRoute::Segmentation};
    if (stereo_pair_of(locators)) return {.route = BatchRoute::StereoPair};
    if (!context.playing || context.list_length == 0) return {.route = BatchRoute::NewList};
    if (context.panel && context.point)
        if (const auto row = drop_row(*context.panel, *context.point, context.list_length))
            return {.route = BatchRoute::InsertAt, .row = *row};
    return {.route = BatchRoute::Append};
}

}  // namespace nuvra::app::render_loop::drops
