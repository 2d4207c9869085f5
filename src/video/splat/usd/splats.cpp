// Splat prims of a composed USD layer into one cloud.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "input/archive/zip_memory.h"
#include "logging/logging.h"
#include "video/splat/bands/bands.h"
#include "video/splat/psht/parts.h"
#include "video/splat/usd/compose.h"
#include "video/splat/usd/usd.h"

namespace nuvra::video::splat::usd {

namespace {

constexpr const char* kTarget = "nuvra::video::splat::usd";
using Matrix = std::array<double, 16>;

Matrix identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    }
    return r;
}

Matrix axis_rotation(char axis, double degrees) {
    const double t = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    Matrix m = identity();
    if (axis == 'X') m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
    if (axis == 'Y') m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
    if (axis == 'Z') m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
    return m;
}

std::optional<std::array<double, 3>> triple(const UsdValue& v) {
    if (const auto* d = std::get_if<std::array<double, 3>>(&v)) return *d;
    if (const auto* f = std::get_if<std::vector<float>>(&v); f != nullptr && f->size() >= 3) return std::array<double, 3>{(*f)[0], (*f)[1], (*f)[2]};
    if (const auto* f3 = std::get_if<Float3Array>(&v); f3 != nullptr && !f3->empty()) return std::array<double, 3>{(*f3)[0][0], (*f3)[0][1], (*f3)[0][2]};
    return std::nullopt;
}

Matrix invert_rigid(const Matrix& m) {
    const double r2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    if (r2 <= 2.220446049250313e-16) return identity();
    Matrix r = identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[i * 4 + j] = m[j * 4 + i] / r2;
    }
    for (int j = 0; j < 3; ++j) r[12 + j] = -(m[12] * m[j * 4] + m[13] * m[j * 4 + 1] + m[14] * m[j * 4 + 2]) / r2;
    return r;
}

template <class T>
const T* attribute_of(const UsdLayer& layer, std::string_view prim, std::string_view first, std::string_view second) {
    if (const UsdValue* v = attribute_default(layer, prim, first)) {
        if (const auto* t = std::get_if<T>(v)) return t;
    }
    if (second.empty()) return nullptr;
    if (const UsdValue* v = attribute_default(layer, prim, second)) return std::get_if<T>(v);
    return nullptr;
}

std::string parent_path(std::string_view path) {
    std::string_view p = path;
    if (const std::size_t dot = p.rfind('.'); dot != std::string_view::npos) p = p.substr(0, dot);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(p.substr(0, slash));
}

Matrix local_matrix(const UsdLayer& layer, const std::string& path, bool& reset) {
    reset = false;
    std::vector<std::string> ops;
    if (const UsdValue* v = attribute_default(layer, path, "xformOpOrder")) {
        if (const auto* list = std::get_if<TokenArray>(v)) ops = list->items;
        if (const auto* one = std::get_if<TokenText>(v)) ops.push_back(one->text);
    }
    Matrix l = identity();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::string& name = ops[i];
        std::optional<Matrix> m;
        if (name == "!resetXformStack!") {
            if (i == 0) reset = true;
            continue;
        }
        if (name.starts_with("!invert!")) {
            if (auto inner = xform_op_matrix(layer, path, std::string_view(name).substr(8))) m = invert_rigid(*inner);
        } else {
            m = xform_op_matrix(layer, path, name);
        }
        if (m) l = multiply(*m, l);  // the last op acts first: L = M(n-1) ... M0
    }
    return l;
}

}  // namespace

std::optional<Matrix> xform_op_matrix(const UsdLayer& layer, std::string_view prim_path, std::string_view op_name) {
    const UsdValue* value = attribute_default(layer, prim_path, op_name);
    if (value == nullptr || op_name.size() <= 8 || !op_name.starts_with("xformOp:")) return std::nullopt;
    std::string_view type = op_name.substr(8);
    type = type.substr(0, type.find(':'));
    Matrix m = identity();
    if (type == "translate" || type == "scale") {
        const auto t = triple(*value);
        if (!t) return std::nullopt;
        if (type == "translate") {
            m[12] = (*t)[0], m[13] = (*t)[1], m[14] = (*t)[2];
        } else {
            m[0] = (*t)[0], m[5] = (*t)[1], m[10] = (*t)[2];
        }
        return m;
    }
    if (type == "rotateX" || type == "rotateY" || type == "rotateZ") {
        double angle;
        if (const auto* i = std::get_if<std::int64_t>(value)) {
            angle = static_cast<double>(*i);
        } else if (const auto* d = std::get_if<double>(value)) {
            angle = *d;
        } else {
            return std::nullopt;
        }
        return axis_rotation(type[6], angle);
    }
    if (type.size() == 9 && type.starts_with("rotate")) {
        const std::string_view axes = type.substr(6);
        if (axes != "XYZ" && axes != "XZY" && axes != "YXZ" && axes != "YZX" && axes != "ZXY" && axes != "ZYX") return std::nullopt;
        const auto t = triple(*value);
        if (!t) return std::nullopt;
        for (const char axis : axes) m = multiply(m, axis_rotation(axis, (*t)[static_cast<std::size_t>(axis - 'X')]));
        return m;
    }
    if (type == "orient") {
        const auto* q = std::get_if<QuatArray>(value);
        if (q == nullptr || q->empty()) return std::nullopt;
        const double w = (*q)[0][0], x = (*q)[0][1], y = (*q)[0][2], z = (*q)[0][3];
        const double n = w * w + x * x + y * y + z * z;
        if (n == 0 || !std::isfinite(n)) return m;
        const double g = 2 / n;
        const double rows[9] = {1 - g * (y * y + z * z), g * (x * y + w * z), g * (x * z - w * y),
                                g * (x * y - w * z),     1 - g * (x * x + z * z), g * (y * z + w * x),
                                g * (x * z + w * y),     g * (y * z - w * x), 1 - g * (x * x + y * y)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r * 4 + c] = rows[r * 3 + c];
        }
        return m;
    }
    if (type == "transform") {
        if (const auto* mat = std::get_if<std::shared_ptr<const std::array<double, 16>>>(value); mat != nullptr && *mat) return **mat;
        return std::nullopt;
    }
    return std::nullopt;
}

std::expected<SplatCloud, UsdError> read_usd_splats(std::span<const std::uint8_t> content, const std::filesystem::path& path) {
    UsdLayer layer;
    std::error_code ec;
    const std::filesystem::path scene = std::filesystem::weakly_canonical(path, ec);
    LayerOrigin origin = FileOrigin{ec ? path : scene};
    ComposeState state{.stack = {}, .layers = 1, .bytes = content.size(), .root = {}};
    const std::filesystem::path& scene_path = std::get<FileOrigin>(origin).path;
    state.root = scene_path.has_parent_path() ? scene_path.parent_path() : std::filesystem::path(".");
    std::optional<Package> package;
    if (package_first_layer_name(content)) {
        auto entries = input::archive::read_zip_entries(content);
        if (!entries) return std::unexpected(usd_error(UsdErrorKind::Package, "the USD package cannot be opened: not a zip archive"));
        const UsdError no_layer = usd_error(UsdErrorKind::NoLayerInPackage, "the USD package holds no layer as its first member");
        if (entries->empty()) return std::unexpected(no_layer);
        package = Package{content, std::move(*entries)};
        const input::archive::ZipEntry& first_entry = package->entries.front();
        // Only the first member is extracted now; the others when an arc names them.
        const std::uint64_t cap = std::min<std::uint64_t>(kPackageMemberCap, kMostLayerBytes);
        auto extracted = input::archive::extract_zip_entry(content, first_entry, cap);
        if (auto* m = std::get_if<input::archive::ZipUnsupportedMethod>(&extracted)) {
            return std::unexpected(usd_error(UsdErrorKind::Package, "the USD package cannot be opened: " + input::archive::zip_read_error_text(*m)));
        }
        if (auto* b = std::get_if<input::archive::ZipBadMember>(&extracted)) {
            return std::unexpected(usd_error(UsdErrorKind::Package, "the USD package cannot be opened: " + input::archive::zip_read_error_text(*b)));
        }
        auto& bytes = std::get<0>(extracted);
        if (first_entry.uncompressed_size > cap || !bytes) return std::unexpected(no_layer);
        auto first = read_usd_layer(*bytes);
        if (!first) {
            if (first.error().kind == UsdErrorKind::NotUsd) return std::unexpected(no_layer);
            return std::unexpected(first.error());
        }
        layer = std::move(*first);
        origin = PackageMemberOrigin{first_entry.name};
    } else {
        auto read = read_usd_layer(content);
        if (!read) return std::unexpected(read.error());
        layer = std::move(*read);
    }
    compose_usd_stage(layer, origin, package ? &*package : nullptr, true, state, 0);
    prune_undefined_prims(layer);

    std::vector<std::string> prims;
    for (const auto& [p, spec] : layer.specs) {
        if (spec.kind != SpecKind::Prim && spec.kind != SpecKind::Undeclared) continue;
        const UsdField* type = spec.first("typeName");
        if (type == nullptr) continue;
        const std::string* text = nullptr;
        if (const auto* t = std::get_if<TokenText>(&type->value)) text = &t->text;
        if (const auto* s = std::get_if<StringText>(&type->value)) text = &s->text;
        if (text != nullptr && *text == "ParticleField3DGaussianSplat") prims.push_back(p);
    }
    if (prims.empty()) return std::unexpected(usd_error(UsdErrorKind::NoSplatPrim, "the USD layer holds no ParticleField3DGaussianSplat prim"));

    SplatCloud cloud;
    std::vector<std::vector<float>> blocks;
    std::vector<HarmonicsPart> parts;
    std::vector<std::uint8_t> degrees;
    std::vector<std::uint64_t> counts;
    for (const std::string& prim : prims) {
        const auto* positions = attribute_of<Float3Array>(layer, prim, "positions", "positionsh");
        if (positions == nullptr) return std::unexpected(usd_error(UsdErrorKind::NoPositions, fmt::format("{} carries no positions", prim)));
        const std::uint64_t n = positions->size();
        if (n > kMaxPrimitives) {
            return std::unexpected(usd_error(UsdErrorKind::TooManyPrimitives,
                                             fmt::format("{} declares {} primitives, which exceeds the {} this reader accepts", prim, n, kMaxPrimitives)));
        }
        const auto* scales = attribute_of<Float3Array>(layer, prim, "scales", "scalesh");
        const auto* opacities = attribute_of<std::vector<float>>(layer, prim, "opacities", "opacitiesh");
        const auto* orientations = attribute_of<QuatArray>(layer, prim, "orientations", "orientationsh");
        std::uint64_t degree = 0;
        if (const UsdValue* d = attribute_default(layer, prim, "radiance:sphericalHarmonicsDegree")) {
            if (const auto* i = std::get_if<std::int64_t>(d)) degree = static_cast<std::uint64_t>(*i);
            if (const auto* b = std::get_if<bool>(d)) degree = *b ? 1 : 0;
        }
        const auto* coefficients = attribute_of<Float3Array>(layer, prim, "radiance:sphericalHarmonicsCoefficients", "radiance:sphericalHarmonicsCoefficientsh");

        // World matrix: the prim's own ops first, each ancestor's after.
        Matrix world = identity();
        std::string at = prim;
        while (true) {
            bool reset = false;
            world = multiply(world, local_matrix(layer, at, reset));
            if (reset || at == "/" || at.find('/') == std::string::npos) break;
            at = parent_path(at);
        }
        const float l[3] = {static_cast<float>(std::hypot(world[0], world[1], world[2])), static_cast<float>(std::hypot(world[4], world[5], world[6])),
                            static_cast<float>(std::hypot(world[8], world[9], world[10]))};
        std::array<float, 4> rotation{1, 0, 0, 0};
        float scale = 1;
        std::array<float, 3> translation{};
        std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (std::ranges::all_of(l, [](float v) { return std::isfinite(v) && v >= 1e-9f; })) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[r * 3 + c] = static_cast<float>(world[c * 4 + r]) / l[c];
            }
            rotation = psht::rotation_to_quat(m);
            translation = {static_cast<float>(world[12]), static_cast<float>(world[13]), static_cast<float>(world[14])};
            if (std::abs(l[1] - l[0]) <= 0.001f * l[0] && std::abs(l[2] - l[0]) <= 0.001f * l[0]) {
                scale = l[0];
            } else {
                NUVRA_LOG_WARN(kTarget, "USD prim {} has a non-uniform scale; splats cannot carry it", prim);
            }
        }
        const double w = rotation[0], x = rotation[1], y = rotation[2], z = rotation[3];
        const std::array<double, 9> r{1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                                      2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                                      2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};

        const std::uint64_t per = degree > 255 ? 0 : (degree + 1) * (degree + 1);
        const std::size_t triples = coefficients != nullptr ? coefficients->size() : 0;
        const bool band0 = degree <= 255 && triples >= n * per;
        std::vector<float> block;
        std::uint8_t part_degree = 0;
        if (degree >= 1 && degree <= 3 && n > 0 && band0) {
            block.reserve(static_cast<std::size_t>(3 * per * n));
            for (std::uint64_t k = 0; k < n; ++k) {
                for (int c = 0; c < 3; ++c) {
                    for (std::uint64_t i = 0; i < per; ++i) block.push_back((*coefficients)[k * per + i][c]);
                }
            }
            if (rotation != std::array<float, 4>{1, 0, 0, 0}) {
                ShHarmonics h{std::move(block), static_cast<std::uint8_t>(degree)};
                rotate_harmonics(h, r);
                block = std::move(h.coefficients);
            }
            part_degree = static_cast<std::uint8_t>(degree);
        }
        cloud.splats.reserve(cloud.splats.size() + n);
        for (std::uint64_t k = 0; k < n; ++k) {
            Splat s;
            const auto& p = (*positions)[k];
            for (int i = 0; i < 3; ++i) {
                s.position[i] = static_cast<float>(scale * (r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2]) + translation[i]);
            }
            std::array<float, 4> q{1, 0, 0, 0};
            if (orientations != nullptr && k < orientations->size()) q = normalised_or_identity((*orientations)[k], 1e-6f);
            s.rotation = {rotation[0] * q[0] - rotation[1] * q[1] - rotation[2] * q[2] - rotation[3] * q[3],
                          rotation[0] * q[1] + rotation[1] * q[0] + rotation[2] * q[3] - rotation[3] * q[2],
                          rotation[0] * q[2] - rotation[1] * q[3] + rotation[2] * q[0] + rotation[3] * q[1],
                          rotation[0] * q[3] + rotation[1] * q[2] - rotation[2] * q[1] + rotation[3] * q[0]};
            for (int i = 0; i < 3; ++i) s.scale[i] = scales != nullptr && k < scales->size() ? (*scales)[k][i] * scale : 0.0f;
            if (band0 && per > 0 && k * per < triples) {
                for (int c = 0; c < 3; ++c) s.colour[c] = colour_from_dc((*coefficients)[k * per][c]);
            } else {
                s.colour = {0.5f, 0.5f, 0.5f};
            }
            s.opacity = opacities != nullptr && k < opacities->size() ? (*opacities)[k] : 1.0f;
            cloud.splats.push_back(s);
        }
        blocks.push_back(std::move(block));
        degrees.push_back(part_degree);
        counts.push_back(n);
        if (cloud.splats.size() > kMaxPrimitives) {
            return std::unexpected(usd_error(UsdErrorKind::TooManyPrimitives, fmt::format("{} declares {} primitives, which exceeds the {} this reader accepts",
                                                                                          prim, cloud.splats.size(), kMaxPrimitives)));
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) parts.push_back(HarmonicsPart{counts[i], degrees[i], blocks[i]});
    cloud.harmonics = merge_part_harmonics(parts, cloud.splats.size());
    return cloud;
}

}  // namespace nuvra::video::splat::usd
