// The node tree of a Postshot project and the per-splat pieces of its models.
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "video/splat/psht/parts.h"

namespace nuvra::video::splat::psht {
namespace {

constexpr std::uint8_t kMagic[11] = {'j', 'a', 'w', 's', 'e', 't', ' ', 'b', 'c', 'f', 0};
constexpr std::uint64_t kMaxNameBytes = 4096;
constexpr std::uint64_t kMaxNodes = 4'000'000;
constexpr std::size_t kMaxOpen = 99;

PshtError malformed(std::string_view text) {
    return {PshtErrorKind::MalformedIndex, fmt::format("the Postshot project's index is malformed: {}", text)};
}

float f32_at(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(bytes::le32(b, at)); }
double f64_at(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<double>(bytes::le64(b, at)); }

}  // namespace

const PshtNode* PshtNode::child(std::string_view child_name) const {
    for (const PshtNode& c : children)
        if (c.name == child_name) return &c;
    return nullptr;
}

const PshtNode* psht_node_at_path(const PshtNode& from, std::string_view path) {
    const PshtNode* node = &from;
    while (node) {
        const std::size_t slash = path.find('/');
        node = node->child(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return node;
}

std::expected<PshtNode, PshtError> read_psht_tree(std::span<const std::uint8_t> file) {
    if (file.size() < 20 || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return std::unexpected(PshtError{PshtErrorKind::NotProject, "file is not a Postshot project"});
    const std::uint64_t index_at = bytes::le64(file, file.size() - 8);
    if (index_at < 11 || index_at >= file.size() - 8)
        return std::unexpected(PshtError{PshtErrorKind::IndexOutside, "the Postshot project's index lies outside the file"});
    const auto index = file.subspan(static_cast<std::size_t>(index_at), static_cast<std::size_t>(file.size() - 8 - index_at));

    std::uint64_t at = 0;
    auto read_record = [&](std::uint64_t& child_count) -> std::expected<PshtNode, PshtError> {
        const std::uint64_t left = index.size() - at;
        if (left < 20) return std::unexpected(malformed("a record runs past the end of the index"));
        const std::uint64_t name_length = bytes::le32(index, static_cast<std::size_t>(at + 16));
        if (name_length > kMaxNameBytes) return std::unexpected(malformed("a node name is longer than any project writes"));
        if (left - 20 < name_length) return std::unexpected(malformed("a record runs past the end of the index"));
        const std::string_view name(reinterpret_cast<const char*>(index.data() + at + 20), static_cast<std::size_t>(name_length));
        if (!utf8::is_valid(name)) return std::unexpected(malformed("a node name is not text"));
        if (left - 20 - name_length < 24) return std::unexpected(malformed("a record runs past the end of the index"));
        const std::size_t tail = static_cast<std::size_t>(at + 20 + name_length);
        const std::uint64_t data_at = bytes::le64(index, tail), data_size = bytes::le64(index, tail + 8);
        child_count = bytes::le64(index, tail + 16);
        std::uint64_t data_end = 0;
        if (__builtin_add_overflow(data_at, data_size, &data_end) || data_end > index_at)
            return std::unexpected(malformed("a node's data lies outside the file"));
        at += 44 + name_length;
        return PshtNode{name, file.subspan(static_cast<std::size_t>(data_at), static_cast<std::size_t>(data_size)), {}};
    };

    struct Open {
        PshtNode node;
        std::uint64_t left;
    };
    std::vector<Open> stack;
    std::uint64_t root_children = 0;
    auto root = read_record(root_children);
    if (!root) return std::unexpected(root.error());
    stack.push_back({std::move(*root), root_children});
    std::uint64_t records = 0;
    PshtNode result;
    while (!stack.empty()) {
        if (stack.back().left == 0) {
            PshtNode done = std::move(stack.back().node);
            stack.pop_back();
            if (stack.empty()) result = std::move(done);
            else stack.back().node.children.push_back(std::move(done));
            continue;
        }
        --stack.back().left;
        if (records >= kMaxNodes) return std::unexpected(malformed("the tree holds more nodes than any project"));
        if (stack.size() > kMaxOpen) return std::unexpected(malformed("the tree nests deeper than any project"));
        std::uint64_t children = 0;
        auto node = read_record(children);
        if (!node) return std::unexpected(node.error());
        ++records;
        stack.push_back({std::move(*node), children});
    }
    if (at != index.size()) return std::unexpected(malformed("records follow the end of the tree"));
    return result;
}

PshtError psht_model_error(std::string_view model, std::string_view text) {
    return {PshtErrorKind::MalformedModel, fmt::format("the Postshot splat model \"{}\" is malformed: {}", model, text)};
}

std::vector<Splat> decode_psht_columns(const PshtColumns& c, fan::ItemRange range) {
    std::vector<Splat> out;
    out.reserve(static_cast<std::size_t>(range.size()));
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const std::size_t at = static_cast<std::size_t>(4 * i);
        Splat s;
        for (std::size_t k = 0; k < 3; ++k) {
            s.position[k] = f32_at(c[k], at);
            s.scale[k] = exp_narrowed(f32_at(c[3 + k], at));
            s.colour[k] = colour_from_dc(f32_at(c[10 + k], at));
        }
        s.rotation = normalised_or_identity({f32_at(c[6], at), f32_at(c[7], at), f32_at(c[8], at), f32_at(c[9], at)}, 1e-6f);
        s.opacity = 1.0f / (1.0f + std::exp(-f32_at(c[13], at)));
        out.push_back(s);
    }
    return out;
}

std::optional<PshtTransform> parse_psht_transform(const PshtNode& node) {
    const PshtNode* rotate = node.child("rotate");
    if (!rotate || rotate->data.size() != 24) return std::nullopt;
    const double x = f64_at(rotate->data, 0), y = f64_at(rotate->data, 8), z = f64_at(rotate->data, 16);
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    PshtTransform t;
    t.rotation = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                  -sy,     cy * sx,                cy * cx};
    if (const PshtNode* scale = node.child("scale"); scale && scale->data.size() == 24)
        t.scale = {f64_at(scale->data, 0), f64_at(scale->data, 8), f64_at(scale->data, 16)};
    if (const PshtNode* translate = node.child("translate"); translate && translate->data.size() == 24)
        t.translate = {f64_at(translate->data, 0), f64_at(translate->data, 8), f64_at(translate->data, 16)};
    return t;
}

std::vector<std::uint8_t> psht_crop_mask(std::span<const Splat> splats, fan::ItemRange range, const PshtTransform& box, double half_extent) {
    std::vector<std::uint8_t> keep;
    keep.reserve(static_cast<std::size_t>(range.size()));
    const auto& r = box.rotation;
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const auto& p = splats[static_cast<std::size_t>(i)].position;
        const double d[3] = {p[0] - box.translate[0], -static_cast<double>(p[1]) - box.translate[1], -static_cast<double>(p[2]) - box.translate[2]};
        bool inside = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        for (std::size_t a = 0; a < 3 && inside; ++a) {
            const double e = r[a] * d[0] + r[3 + a] * d[1] + r[6 + a] * d[2];  // row a of Rᵀ
            inside = box.scale[a] > 0 && std::abs(e) / box.scale[a] <= half_extent;
        }
        keep.push_back(inside ? 1 : 0);
    }
    return keep;
}

void apply_psht_transform(std::span<Splat> splats, const std::array<double, 9>& m, double s, const std::array<double, 3>& t,
                          const std::array<float, 4>& q) {
    for (Splat& splat : splats) {
        const double p[3] = {splat.position[0], splat.position[1], splat.position[2]};
        for (std::size_t k = 0; k < 3; ++k) {
            splat.position[k] = static_cast<float>(s * (m[3 * k] * p[0] + m[3 * k + 1] * p[1] + m[3 * k + 2] * p[2]) + t[k]);
            splat.scale[k] = static_cast<float>(std::abs(s) * splat.scale[k]);
        }
        const auto& r = splat.rotation;
        const std::array<float, 4> product{q[0] * r[0] - q[1] * r[1] - q[2] * r[2] - q[3] * r[3], q[0] * r[1] + q[1] * r[0] + q[2] * r[3] - q[3] * r[2],
                                           q[0] * r[2] - q[1] * r[3] + q[2] * r[0] + q[3] * r[1], q[0] * r[3] + q[1] * r[2] - q[2] * r[1] + q[3] * r[0]};
        splat.rotation = normalised_or_identity(product, 1e-6f);
    }
}

std::array<float, 4> rotation_to_quat(const std::array<double, 9>& m) {
    const double trace = m[0] + m[4] + m[8];
    double w, x, y, z;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s, x = (m[7] - m[5]) / s, y = (m[2] - m[6]) / s, z = (m[3] - m[1]) / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2;
        w = (m[7] - m[5]) / s, x = 0.25 * s, y = (m[1] + m[3]) / s, z = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2;
        w = (m[2] - m[6]) / s, x = (m[1] + m[3]) / s, y = 0.25 * s, z = (m[5] + m[7]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2;
        w = (m[3] - m[1]) / s, x = (m[2] + m[6]) / s, y = (m[5] + m[7]) / s, z = 0.25 * s;
    }
    return normalised_or_identity({static_cast<float>(w), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}, 1e-6f);
}

}  // namespace nuvra::video::splat::psht
