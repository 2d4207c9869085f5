#include <cmath>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "video/splat/psht/parts.h"

namespace nuvra::video::splat::psht {
namespace {

constexpr const char* kTarget = "nuvra::splat";

std::string text_of(const PshtNode& node) {
    return utf8::sanitize(std::string_view(reinterpret_cast<const char*>(node.data.data()), node.data.size()));
}

std::array<double, 3> f64x3(const PshtNode& node) {
    return {std::bit_cast<double>(bytes::le64(node.data, 0)), std::bit_cast<double>(bytes::le64(node.data, 8)),
            std::bit_cast<double>(bytes::le64(node.data, 16))};
}

// The first "resolution" node of a list, or none.
const PshtNode* find_resolution_node(std::span<const PshtNode> nodes) {
    for (const PshtNode& n : nodes)
        if (n.name == "resolution") return &n;
    return nullptr;
}

// The saved camera of a camera object, in the point frame, or none.
std::optional<SavedView> saved_view(const PshtNode& camera) {
    const PshtNode* properties = camera.child("properties");
    const PshtNode* target_camera = properties ? properties->child("target_camera") : nullptr;
    if (!target_camera) return std::nullopt;
    const PshtNode* position = target_camera->child("position");
    const PshtNode* rotation = target_camera->child("rotation");
    const PshtNode* focal = target_camera->child("focal_length");
    if (!position || position->data.size() != 24 || !rotation || rotation->data.size() != 24 || !focal || focal->data.size() != 8) return std::nullopt;
    const double focal_length = std::bit_cast<double>(bytes::le64(focal->data, 0));
    if (!std::isfinite(focal_length) || !(focal_length > 0)) return std::nullopt;
    const PshtNode* resolution = find_resolution_node(properties->children);
    if (!resolution || resolution->data.size() < 8) return std::nullopt;
    const auto width = static_cast<std::int32_t>(bytes::le32(resolution->data, 0));
    const auto height = static_cast<std::int32_t>(bytes::le32(resolution->data, 4));
    if (width < 1 || height < 1) return std::nullopt;

    // The rotation node read as a transform node's "rotate".
    PshtNode as_transform{"", {}, {PshtNode{"rotate", rotation->data, {}}}};
    const auto r = parse_psht_transform(as_transform)->rotation;
    auto frame = [](std::array<double, 3> v, double sign) {
        return std::array<float, 3>{static_cast<float>(sign * v[0]), static_cast<float>(-sign * v[1]), static_cast<float>(-sign * v[2])};
    };
    SavedView view;
    view.eye = frame(f64x3(*position), 1);
    view.right = frame({r[0], r[3], r[6]}, 1);
    view.up = frame({r[1], r[4], r[7]}, 1);
    view.forward = frame({r[2], r[5], r[8]}, -1);
    const PshtNode* target = target_camera->child("target");
    view.target = frame(target && target->data.size() == 24 ? f64x3(*target) : std::array<double, 3>{}, 1);
    view.tan_half_fov_x = static_cast<float>(18.0 / focal_length);
    view.aspect = static_cast<float>(static_cast<double>(width) / height);
    return view;
}

}  // namespace

std::expected<SplatCloud, PshtError> read_psht(std::span<const std::uint8_t> file) {
    auto root = read_psht_tree(file);
    if (!root) return std::unexpected(root.error());
    const PshtNode* scene = root->child("Scene");
    if (!scene) return std::unexpected(PshtError{PshtErrorKind::NoScene, "the Postshot project holds no scene"});

    std::vector<PshtModel> models;
    std::optional<std::string> rejected;
    bool saw_hidden = false;
    const PshtNode* camera = nullptr;
    for (const PshtNode& object : scene->children) {
        const PshtNode* class_node = object.child("node_class_path");
        const std::string kind = class_node ? text_of(*class_node) : std::string();
        if (kind == "/Objects/Camera" && !camera) camera = &object;
        if (kind != "/Objects/RdncField") continue;
        const PshtNode* properties = object.child("properties");
        if (const PshtNode* visible = properties ? properties->child("scene_visible") : nullptr;
            visible && visible->data.size() == 1 && visible->data[0] == 0) {
            NUVRA_LOG_DEBUG_F(kTarget, ({{"field", object.name}}), "hidden in Postshot, not drawn");
            saw_hidden = true;
            continue;
        }
        const PshtNode* field = object.child("rdnc-field");
        if (!field) continue;
        const PshtNode* rf_type = psht_node_at_path(*field, "config/rf_type");
        const std::string type = rf_type ? text_of(*rf_type) : std::string("SplatRF");
        if (type != "SplatRF") {
            NUVRA_LOG_WARN_F(kTarget, ({{"field", object.name}, {"kind", type}}), "not a splat model, skipped");
            rejected = type;
            continue;
        }
        auto model = read_psht_model(object.name, *field, properties);
        if (!model) return std::unexpected(model.error());
        models.push_back(std::move(*model));
    }
    if (models.empty()) {
        if (rejected)
            return std::unexpected(PshtError{PshtErrorKind::OnlyOtherModels,
                                             fmt::format("the Postshot project holds only {} models, which are not Gaussian splats", *rejected)});
        if (saw_hidden) return std::unexpected(PshtError{PshtErrorKind::AllHidden, "every splat model in the Postshot project is hidden"});
        return std::unexpected(PshtError{PshtErrorKind::NoSplatModel, "the Postshot project holds no Gaussian splat model"});
    }
    const std::optional<SavedView> view = camera ? saved_view(*camera) : std::nullopt;

    bool radii_differ = false, any_plain = false, any_aa = false;
    for (const PshtModel& m : models) {
        if (!(m.min_radius == models.front().min_radius)) radii_differ = true;
        (m.anti_aliased ? any_aa : any_plain) = true;
    }
    if (radii_differ) NUVRA_LOG_WARN(kTarget, "the project's splat models set different minimum radii; all are drawn with the first one's");
    if (any_aa && any_plain) NUVRA_LOG_WARN(kTarget, "the project mixes anti-aliased and plain models; all are drawn plain");

    SplatCloud cloud;
    std::vector<HarmonicsPart> parts;
    for (const PshtModel& m : models) {
        cloud.splats.insert(cloud.splats.end(), m.splats.begin(), m.splats.end());
        parts.push_back(HarmonicsPart{m.splats.size(), m.degree, m.harmonics});
    }
    cloud.harmonics = merge_part_harmonics(parts, cloud.splats.size());
    if (view) {
        if (view_sees_any(*view, cloud.splats)) cloud.view = view;
        else NUVRA_LOG_INFO(kTarget, "the project's saved camera shows none of the model, so the opening view is searched for");
    }
    cloud.up = std::array<float, 3>{0, -1, 0};
    cloud.min_radius = models.front().min_radius;
    cloud.screen_filter = any_plain ? ScreenFilter::Classic : ScreenFilter::AntialiasedReference;
    return cloud;
}

}  // namespace nuvra::video::splat::psht
