// src/video/splat/usd/usd.h: the USD scene reader. Reads a text or binary (crate) layer or a
// package (USDZ) whose first member is a layer, composes it with the layers its arcs name, prunes
// what is not defined and turns every ParticleField3DGaussianSplat prim into splats placed by its
// xform ops and its ancestors'. Any thread; keeps nothing between calls. Log target
// nuvra::video::splat::usd.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include "video/splat/cloud/cloud.h"
#include "video/splat/usd/layer.h"

namespace nuvra::video::splat::usd {

// `path` is where the content was read from: arcs to files resolve against its folder and are
// opened only inside that folder's tree.
std::expected<SplatCloud, UsdError> read_usd_splats(std::span<const std::uint8_t> content, const std::filesystem::path& path);

// The 4 × 4 matrix (row vectors, translation in the last row) of one xform op of a prim.
std::optional<std::array<double, 16>> xform_op_matrix(const UsdLayer& layer, std::string_view prim_path, std::string_view op_name);

}  // namespace nuvra::video::splat::usd
