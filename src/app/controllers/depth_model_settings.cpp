#include "app/controllers/depth_model_settings.h"

#include <string>

#include "depth/catalogue/depth_models.h"

namespace nuvra::app::controllers {
namespace {

namespace catalogue = depth::catalogue;

std::string row_id(std::size_t row) { return std::string(catalogue::depth_models()[row].id); }

}  // namespace

DepthModelSelection apply_depth_model_settings(const settings::DepthSettings& depth) {
    return {
        .video_row = catalogue::flat_depth_model_by_id(depth.depth_model_id).value_or(catalogue::kDefaultDepthModelRow),
        .stills_row = catalogue::flat_depth_model_by_id(depth.stills_depth_model_id),
        .sphere_row = catalogue::depth_model_by_id(depth.sphere_depth_model_id),
    };
}

void capture_depth_model_settings(const DepthModelSelection& selection, settings::DepthSettings& depth) {
    depth.depth_model_id = row_id(selection.video_row.value_or(catalogue::kDefaultDepthModelRow));
    depth.stills_depth_model_id = selection.stills_row ? row_id(*selection.stills_row) : "same-as-video";
    depth.sphere_depth_model_id = selection.sphere_row ? row_id(*selection.sphere_row) : "same-as-flat";
}

}  // namespace nuvra::app::controllers
