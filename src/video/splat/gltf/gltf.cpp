// The GLB container, the accessors, the node walk and the placement of a splat primitive.
#include "video/splat/gltf/gltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/byte_order.h"
#include "logging/logging.h"
#include "video/splat/bands/bands.h"
#include "video/splat/psht/parts.h"
#include "video/splat/spz/spz.h"

namespace nuvra::video::splat::gltf {

namespace {

constexpr const char* kTarget = "nuvra::video::splat::gltf";
constexpr const char* kPrefix = "KHR_gaussian_splatting:";
using Json = nlohmann::json;

GltfError fail(GltfErrorKind kind, std::string message) { return GltfError{kind, std::move(message)}; }
GltfError out_of_range(std::uint64_t index) {
    return fail(GltfErrorKind::AccessorOutOfRange, fmt::format("glTF accessor {} runs past the binary chunk", index));
}

std::array<float, 4> multiply(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

std::array<double, 9> matrix_of(const std::array<float, 4>& q) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

std::array<float, 3> transform_point(const SplatTransform& t, const std::array<float, 3>& p) {
    const auto m = matrix_of(t.rotation);
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<float>(t.scale * (m[i * 3] * p[0] + m[i * 3 + 1] * p[1] + m[i * 3 + 2] * p[2]) + t.translation[i]);
    }
    return out;
}

std::optional<std::uint64_t> index_of(const Json& j) {
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    return std::nullopt;
}
std::optional<std::uint64_t> member_index(const Json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    return it == object.end() ? std::nullopt : index_of(*it);
}

template <std::size_t N>
std::optional<std::array<float, N>> numbers(const Json& node, const char* name) {
    const auto it = node.find(name);
    if (it == node.end() || !it->is_array() || it->size() != N) return std::nullopt;
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*it)[i].is_number()) return std::nullopt;
        out[i] = static_cast<float>((*it)[i].get<double>());
    }
    return out;
}

constexpr const char* kNonUniform = "glTF node has a non-uniform scale; splats cannot carry it";

SplatTransform local_transform(const Json& node) {
    SplatTransform t;
    if (!node.is_object()) return t;
    if (const auto m = numbers<16>(node, "matrix")) {
        const auto& v = *m;
        const float l0 = std::hypot(v[0], v[1], v[2]), l1 = std::hypot(v[4], v[5], v[6]), l2 = std::hypot(v[8], v[9], v[10]);
        if (l0 < 1e-9f || !std::isfinite(l0) || !std::isfinite(l1) || !std::isfinite(l2)) return t;
        if (std::abs(l1 - l0) <= 0.001f * l0 && std::abs(l2 - l0) <= 0.001f * l0) {
            // Row-major matrix whose columns are the normalised axis columns.
            const std::array<double, 9> r{v[0] / l0, v[4] / l1, v[8] / l2, v[1] / l0, v[5] / l1, v[9] / l2, v[2] / l0, v[6] / l1, v[10] / l2};
            t.rotation = psht::rotation_to_quat(r);
            t.scale = l0;
            t.translation = {v[12], v[13], v[14]};
        } else {
            NUVRA_LOG_WARN(kTarget, kNonUniform);
        }
        return t;
    }
    if (const auto r = numbers<4>(node, "rotation")) t.rotation = {(*r)[3], (*r)[0], (*r)[1], (*r)[2]};
    if (const auto s = numbers<3>(node, "scale")) {
        const auto& v = *s;
        if (std::abs(v[1] - v[0]) <= 0.001f * std::abs(v[0]) && std::abs(v[2] - v[0]) <= 0.001f * std::abs(v[0])) {
            t.scale = v[0];
        } else {
            NUVRA_LOG_WARN(kTarget, kNonUniform);
        }
    }
    if (const auto p = numbers<3>(node, "translation")) t.translation = *p;
    return t;
}

std::optional<SplatTransform> walk_nodes(const Json& nodes, std::uint64_t index, const SplatTransform& parent, int depth) {
    if (depth >= 17 || index >= nodes.size()) return std::nullopt;
    const Json& node = nodes[index];
    const SplatTransform world = compose(parent, local_transform(node));
    if (node.is_object() && node.contains("mesh")) return world;
    if (!node.is_object()) return std::nullopt;
    const auto children = node.find("children");
    if (children == node.end() || !children->is_array()) return std::nullopt;
    for (const Json& child : *children) {
        const auto i = index_of(child);
        if (!i) continue;
        if (auto found = walk_nodes(nodes, *i, world, depth + 1)) return found;
    }
    return std::nullopt;
}

SplatTransform scene_transform(const Json& root) {
    const auto nodes = root.find("nodes");
    if (nodes == root.end() || !nodes->is_array()) return {};
    std::vector<std::uint64_t> roots;
    const auto scenes = root.find("scenes");
    const Json* listed = nullptr;
    if (scenes != root.end() && scenes->is_array() && !scenes->empty() && (*scenes)[0].is_object()) {
        const auto it = (*scenes)[0].find("nodes");
        if (it != (*scenes)[0].end() && it->is_array()) listed = &*it;
    }
    if (listed != nullptr) {
        for (const Json& n : *listed) {
            if (const auto i = index_of(n)) roots.push_back(*i);
        }
        if (roots.empty()) return {};
    } else {
        for (std::uint64_t i = 0; i < nodes->size(); ++i) roots.push_back(i);
    }
    for (const std::uint64_t r : roots) {
        if (auto found = walk_nodes(*nodes, r, {}, 0)) return *found;
    }
    return {};
}

struct Accessor {
    std::vector<float> values;
    std::size_t components = 0;
    float at(std::uint64_t element, std::size_t component) const {
        const std::uint64_t i = element * components + component;
        return i < values.size() ? values[i] : 0.0f;
    }
};

std::expected<Accessor, GltfError> read_accessor(const Json& root, std::span<const std::uint8_t> bin, std::uint64_t index) {
    const auto accessors = root.find("accessors");
    if (accessors == root.end() || !accessors->is_array() || index >= accessors->size()) return std::unexpected(out_of_range(index));
    const Json& a = (*accessors)[index];
    const std::uint64_t count = member_index(a, "count").value_or(0);
    if (count > kMaxPrimitives) {
        return std::unexpected(fail(GltfErrorKind::TooManyElements,
                                    fmt::format("glTF declares {} primitives, which exceeds the {} this reader accepts", count, kMaxPrimitives)));
    }
    const auto views = root.find("bufferViews");
    const std::uint64_t view_index = member_index(a, "bufferView").value_or(0);
    if (views == root.end() || !views->is_array() || view_index >= views->size()) return std::unexpected(out_of_range(index));
    const Json& view = (*views)[view_index];
    const std::uint64_t view_offset = member_index(view, "byteOffset").value_or(0);
    const std::uint64_t own_offset = member_index(a, "byteOffset").value_or(0);
    if (view_offset > UINT64_MAX - own_offset) return std::unexpected(out_of_range(index));
    const std::uint64_t start = view_offset + own_offset;
    const std::uint64_t type = member_index(a, "componentType").value_or(0);
    std::size_t size = 0;
    switch (type) {
        case 5120: case 5121: size = 1; break;
        case 5122: case 5123: size = 2; break;
        case 5125: case 5126: size = 4; break;
        default:
            return std::unexpected(fail(GltfErrorKind::UnsupportedComponentType,
                                        fmt::format("glTF accessor uses component type {}, which this reader does not decode", type)));
    }
    std::size_t components = 0;
    if (a.is_object() && a.contains("type") && a["type"].is_string()) {
        const std::string t = a["type"].get<std::string>();
        components = t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : t == "MAT4" ? 16 : 0;
    }
    const std::uint64_t element = components * size;
    std::uint64_t stride = element;
    if (const auto s = member_index(view, "byteStride")) stride = std::max(*s, element);
    const std::uint64_t last = count == 0 ? 0 : count - 1;
    if (components == 0 || (last != 0 && stride > (UINT64_MAX - start - element) / last) || start > UINT64_MAX - element ||
        start + last * stride + element > bin.size()) {
        return std::unexpected(out_of_range(index));
    }
    const bool normalised = a.contains("normalized") && a["normalized"].is_boolean() && a["normalized"].get<bool>();
    Accessor out;
    out.components = components;
    out.values.reserve(static_cast<std::size_t>(count * components));
    for (std::uint64_t j = 0; j < count; ++j) {
        for (std::size_t i = 0; i < components; ++i) {
            const std::size_t at = static_cast<std::size_t>(start + j * stride + i * size);
            float v = 0;
            switch (type) {
                case 5120: {
                    const auto x = static_cast<std::int8_t>(bin[at]);
                    v = normalised ? std::max(x / 127.0f, -1.0f) : x;
                    break;
                }
                case 5121: v = normalised ? bin[at] / 255.0f : bin[at]; break;
                case 5122: {
                    const auto x = static_cast<std::int16_t>(bytes::le16(bin, at));
                    v = normalised ? std::max(x / 32767.0f, -1.0f) : x;
                    break;
                }
                case 5123: v = normalised ? bytes::le16(bin, at) / 65535.0f : bytes::le16(bin, at); break;
                case 5125: v = static_cast<float>(bytes::le32(bin, at)); break;
                default: {
                    const std::uint32_t bits = bytes::le32(bin, at);
                    std::memcpy(&v, &bits, 4);
                }
            }
            out.values.push_back(v);
        }
    }
    return out;
}

const std::array<float, 4> kHalfTurn{0, 0, 0, 1};

// Brings a block into the reader's frame: the half turn about z after the scene's rotation.
void place_harmonics(ShHarmonics& block, const SplatTransform& t) {
    const auto& q = t.rotation;
    if (std::abs(q[1]) + std::abs(q[2]) + std::abs(q[3]) < 1e-6f && std::abs(std::abs(q[0]) - 1) < 1e-6f) {
        const std::size_t run = static_cast<std::size_t>(block.degree + 1) * (block.degree + 1);
        for (std::size_t i = 0; i < block.coefficients.size(); ++i) {
            if ((i % run) % 2 == 1) block.coefficients[i] = -block.coefficients[i];
        }
        return;
    }
    rotate_harmonics(block, matrix_of(multiply(kHalfTurn, q)));
}

void place_splat(Splat& s, const SplatTransform& t, bool normalise) {
    const auto w = transform_point(t, s.position);
    s.position = {-w[0], -w[1], w[2]};
    for (float& c : s.position) {
        if (!std::isfinite(c)) c = 0;
    }
    const auto q = multiply(kHalfTurn, multiply(t.rotation, s.rotation));
    s.rotation = normalise ? normalised_or_identity(q, 1e-6f) : q;
}

}  // namespace

SplatTransform compose(const SplatTransform& parent, const SplatTransform& child) {
    SplatTransform out;
    out.rotation = multiply(parent.rotation, child.rotation);
    out.scale = parent.scale * child.scale;
    const SplatTransform no_move{parent.rotation, parent.scale, {}};
    const auto moved = transform_point(no_move, child.translation);
    for (int i = 0; i < 3; ++i) out.translation[i] = parent.translation[i] + moved[i];
    return out;
}

std::expected<SplatCloud, GltfError> read_gltf_splats(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || bytes::le32(file, 0) != 0x46546C67 || file.size() < 20) return std::unexpected(fail(GltfErrorKind::NotGlb, "not a glTF binary"));
    std::optional<std::span<const std::uint8_t>> json_chunk;
    std::span<const std::uint8_t> bin;
    for (std::size_t at = 12; file.size() - at >= 8;) {
        const std::uint64_t length = bytes::le32(file, at);
        const std::uint32_t type = bytes::le32(file, at + 4);
        if (length > file.size() - at - 8) break;
        const auto data = file.subspan(at + 8, static_cast<std::size_t>(length));
        if (type == 0x4E4F534A) json_chunk = data;
        if (type == 0x004E4942) bin = data;
        const std::uint64_t next = at + 8 + length + (4 - length % 4) % 4;
        if (next >= file.size()) break;
        at = static_cast<std::size_t>(next);
    }
    const GltfError none = fail(GltfErrorKind::NoSplatPrimitive, "glTF holds no KHR_gaussian_splatting primitive");
    if (!json_chunk) return std::unexpected(none);
    Json root;
    try {
        root = Json::parse(json_chunk->begin(), json_chunk->end());
    } catch (const Json::parse_error& e) {
        return std::unexpected(fail(GltfErrorKind::MalformedJson, fmt::format("glTF JSON is malformed: {}", e.what())));
    }
    if (!root.is_object() || root.empty()) return std::unexpected(none);

    if (const auto required = root.find("extensionsRequired"); required != root.end() && required->is_array()) {
        for (const Json& name : *required) {
            const std::string text = name.is_string() ? name.get<std::string>() : std::string();
            if (text != "KHR_materials_unlit" && text != "KHR_gaussian_splatting" && text != "KHR_gaussian_splatting_compression_spz_2") {
                return std::unexpected(fail(GltfErrorKind::UnsupportedExtension, fmt::format("glTF requires {}, which this reader does not implement", text)));
            }
        }
    }

    const Json* primitive = nullptr;
    if (const auto meshes = root.find("meshes"); meshes != root.end() && meshes->is_array()) {
        for (const Json& mesh : *meshes) {
            if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
            for (const Json& p : mesh["primitives"]) {
                if (!p.is_object()) continue;
                bool taken = false;
                if (const auto attrs = p.find("attributes"); attrs != p.end() && attrs->is_object()) {
                    for (const auto& [name, _] : attrs->items()) {
                        if (name.size() >= 23 && name.starts_with(kPrefix)) taken = true;
                    }
                }
                if (const auto ext = p.find("extensions"); !taken && ext != p.end() && ext->is_object() && ext->contains("KHR_gaussian_splatting")) taken = true;
                if (taken) {
                    primitive = &p;
                    break;
                }
            }
            if (primitive != nullptr) break;
        }
    }
    if (primitive == nullptr) return std::unexpected(none);

    const Json* compression = nullptr;
    if (const auto ext = primitive->find("extensions"); ext != primitive->end() && ext->is_object()) {
        if (const auto c = ext->find("KHR_gaussian_splatting_compression_spz_2"); c != ext->end()) {
            compression = &*c;
        } else if (const auto g = ext->find("KHR_gaussian_splatting"); g != ext->end() && g->is_object()) {
            if (const auto inner = g->find("extensions"); inner != g->end() && inner->is_object()) {
                if (const auto c2 = inner->find("KHR_gaussian_splatting_compression_spz_2"); c2 != inner->end()) compression = &*c2;
            }
        }
    }
    if (compression != nullptr) {
        const std::uint64_t view_index = member_index(*compression, "bufferView").value_or(0);
        const auto views = root.find("bufferViews");
        if (views != root.end() && views->is_array() && view_index < views->size()) {
            const Json& view = (*views)[view_index];
            const std::uint64_t offset = member_index(view, "byteOffset").value_or(0);
            const std::uint64_t length = member_index(view, "byteLength").value_or(0);
            if (offset <= bin.size() && length <= bin.size() - offset) {
                auto cloud = spz::read_spz(bin.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
                if (!cloud) return std::unexpected(fail(GltfErrorKind::Spz, cloud.error().message));
                const SplatTransform t = scene_transform(root);
                for (Splat& s : cloud->splats) {
                    place_splat(s, t, false);
                    for (float& v : s.scale) v *= t.scale;
                }
                if (cloud->harmonics) place_harmonics(*cloud->harmonics, t);
                return std::move(*cloud);
            }
        }
    }

    const auto attrs = primitive->find("attributes");
    if (attrs == primitive->end() || !attrs->is_object()) return std::unexpected(none);
    auto optional_accessor = [&](const std::string& name) -> std::expected<std::optional<Accessor>, GltfError> {
        const auto i = member_index(*attrs, name.c_str());
        if (!i) return std::optional<Accessor>{};
        auto a = read_accessor(root, bin, *i);
        if (!a) return std::unexpected(a.error());
        return std::optional<Accessor>(std::move(*a));
    };
    std::array<Accessor, 3> required;
    const std::array<std::pair<const char*, const char*>, 3> names{{{"POSITION", "POSITION"}, {"KHR_gaussian_splatting:SCALE", "SCALE"}, {"KHR_gaussian_splatting:ROTATION", "ROTATION"}}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto a = optional_accessor(names[i].first);
        if (!a) return std::unexpected(a.error());
        if (!*a) return std::unexpected(fail(GltfErrorKind::MissingAttribute, fmt::format("glTF is missing the {} attribute", names[i].second)));
        required[i] = std::move(**a);
    }
    auto opacity = optional_accessor("KHR_gaussian_splatting:OPACITY");
    if (!opacity) return std::unexpected(opacity.error());
    auto colour = optional_accessor("COLOR_0");
    if (!colour) return std::unexpected(colour.error());
    auto dc = optional_accessor("KHR_gaussian_splatting:SH_DEGREE_0_COEF_0");
    if (!dc) return std::unexpected(dc.error());
    std::vector<Accessor> bands;
    unsigned degree = 0;
    for (unsigned l = 1; l <= 3; ++l) {
        std::vector<Accessor> band;
        for (unsigned n = 0; n <= 2 * l; ++n) {
            auto a = optional_accessor(fmt::format("KHR_gaussian_splatting:SH_DEGREE_{}_COEF_{}", l, n));
            if (!a) return std::unexpected(a.error());
            if (!*a) break;
            band.push_back(std::move(**a));
        }
        if (band.size() != 2 * l + 1) break;
        degree = l;
        std::ranges::move(band, std::back_inserter(bands));
    }
    const Accessor& position = required[0];
    const Accessor& scale = required[1];
    const Accessor& rotation = required[2];
    const std::uint64_t n = position.components == 0 ? 0 : position.values.size() / position.components;
    const std::size_t negatives = static_cast<std::size_t>(std::ranges::count_if(scale.values, [](float v) { return v < 0; }));
    const bool logarithmic = 2 * negatives > scale.values.size();
    const SplatTransform t = scene_transform(root);

    SplatCloud cloud;
    cloud.splats.reserve(static_cast<std::size_t>(n));
    std::vector<float> coefficients;
    const std::size_t run = static_cast<std::size_t>(degree + 1) * (degree + 1);
    if (degree > 0) coefficients.reserve(static_cast<std::size_t>(3 * run * n));
    for (std::uint64_t m = 0; m < n; ++m) {
        Splat s;
        s.position = {position.at(m, 0), position.at(m, 1), position.at(m, 2)};
        s.rotation = {rotation.at(m, 3), rotation.at(m, 0), rotation.at(m, 1), rotation.at(m, 2)};
        place_splat(s, t, true);
        std::array<float, 3> raw{1, 1, 1};
        float alpha = 1;
        if (*colour) {
            raw = {(*colour)->at(m, 0), (*colour)->at(m, 1), (*colour)->at(m, 2)};
            if ((*colour)->components > 3) alpha = (*colour)->at(m, 3);
        }
        for (int c = 0; c < 3; ++c) s.colour[c] = std::clamp(raw[c], 0.0f, 1.0f);
        s.opacity = std::clamp(*opacity ? (*opacity)->at(m, 0) : alpha, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i) {
            float v = scale.at(m, static_cast<std::size_t>(i));
            if (logarithmic) v = exp_narrowed(v);
            s.scale[i] = (std::isfinite(v) && v > 0 ? v : 0.0f) * t.scale;
        }
        cloud.splats.push_back(s);
        if (degree > 0) {
            for (std::size_t c = 0; c < 3; ++c) {
                const float first = *dc ? (*dc)->at(m, c) : (raw[c] - 0.5f) / kShC0;
                coefficients.push_back(std::isfinite(first) ? first : 0.0f);
                for (const Accessor& a : bands) {
                    const float v = a.at(m, c);
                    coefficients.push_back(std::isfinite(v) ? v : 0.0f);
                }
            }
        }
    }
    if (degree > 0) {
        ShHarmonics block{std::move(coefficients), static_cast<std::uint8_t>(degree)};
        place_harmonics(block, t);
        cloud.harmonics = std::move(block);
    }
    return cloud;
}

}  // namespace nuvra::video::splat::gltf
