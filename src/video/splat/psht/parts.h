// The pieces of the Postshot reader: the node tree, the column decoding, placements and crop
// boxes, and one splat model.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "fan/fan.h"
#include "video/splat/psht/psht.h"

namespace nuvra::video::splat::psht {

// One node of a project; name and data are views into the file's bytes.
struct PshtNode {
    std::string_view name;
    std::span<const std::uint8_t> data;
    std::vector<PshtNode> children;

    // The first child of exactly that name.
    const PshtNode* child(std::string_view child_name) const;
};
// The node reached by child lookups along a slash-separated path, or none.
const PshtNode* psht_node_at_path(const PshtNode& from, std::string_view path);

std::expected<PshtNode, PshtError> read_psht_tree(std::span<const std::uint8_t> file);

// The model error: the model's name and a fixed text.
PshtError psht_model_error(std::string_view model, std::string_view text);

// The fourteen attribute columns (pos.x..z, scale.x..z, rotation.w..z, sph_hrm_deg0.x..z,
// opacity), each one f32 per splat.
using PshtColumns = std::array<std::span<const std::uint8_t>, 14>;
std::vector<Splat> decode_psht_columns(const PshtColumns& columns, fan::ItemRange range);

// A node's placement: rotation R = Rz · Ry · Rx (row-major, column vectors), scale, translation.
struct PshtTransform {
    std::array<double, 9> rotation{};
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 3> translate{};
};
std::optional<PshtTransform> parse_psht_transform(const PshtNode& node);

// One flag per splat of `range`: set when the splat (in the point frame) lies inside the box.
std::vector<std::uint8_t> psht_crop_mask(std::span<const Splat> splats, fan::ItemRange range, const PshtTransform& box, double half_extent);
// position ← s · (M · position) + t, scale × |s|, rotation ← q ⊗ rotation.
void apply_psht_transform(std::span<Splat> splats, const std::array<double, 9>& m, double s, const std::array<double, 3>& t,
                          const std::array<float, 4>& q);
// The unit quaternion (w, x, y, z) of a rotation matrix.
std::array<float, 4> rotation_to_quat(const std::array<double, 9>& m);

struct PshtModel {
    std::vector<Splat> splats;
    std::uint8_t degree = 0;
    std::vector<float> harmonics;
    float min_radius = 0;
    bool anti_aliased = false;
};
std::expected<PshtModel, PshtError> read_psht_model(std::string_view name, const PshtNode& field, const PshtNode* properties);

}  // namespace nuvra::video::splat::psht
