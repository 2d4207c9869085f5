// The depth-model settings as the running state holds them, as catalogue rows: the part of
// applying a settings snapshot to the running state, and of capturing it back, that concerns the
// depth models. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>

#include "settings/depth_settings.h"

namespace nuvra::app::controllers {

struct DepthModelSelection {
    std::optional<std::size_t> video_row;   // a flat-picture row; nullopt: none chosen yet
    std::optional<std::size_t> stills_row;  // a flat-picture row; nullopt: stills follow the video model
    std::optional<std::size_t> sphere_row;  // any row; nullopt: 360° sources follow the flat model
};

// Looks the stored ids up in the catalogue, exactly and case-sensitively: the video and stills
// models among the flat-picture rows (an unknown video id selects the default row), the sphere
// model among all rows. Ids that are not found ("same-as-video", "same-as-flat" among them) make
// stills and 360° sources follow the video and flat model.
DepthModelSelection apply_depth_model_settings(const settings::DepthSettings& depth);

// Writes the selection back as ids: the video row's id (the default row's when none is chosen),
// the stills row's id or "same-as-video", the sphere row's id or "same-as-flat".
void capture_depth_model_settings(const DepthModelSelection& selection, settings::DepthSettings& depth);

}  // namespace nuvra::app::controllers
