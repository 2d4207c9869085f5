// One splat model of a Postshot project: its point table, render settings, crop box and placement.
#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "video/splat/bands/bands.h"
#include "video/splat/psht/parts.h"

namespace nuvra::video::splat::psht {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr const char* kColumnNames[14] = {"pos.x",      "pos.y",      "pos.z",      "scale.x",        "scale.y",        "scale.z",        "rotation.w",
                                          "rotation.x", "rotation.y", "rotation.z", "sph_hrm_deg0.x", "sph_hrm_deg0.y", "sph_hrm_deg0.z", "opacity"};

// The column context of a point table.
struct Table {
    const PshtNode* children = nullptr;
    const PshtNode* aliases = nullptr;
    std::uint64_t count = 0;
};

// The data of a column: the alias applied, "a.b" as a/children/b.
const PshtNode* column_data(const Table& table, std::string_view name) {
    std::string resolved(name);
    if (table.aliases)
        if (const PshtNode* alias = table.aliases->child(name))
            resolved = utf8::sanitize(std::string_view(reinterpret_cast<const char*>(alias->data.data()), alias->data.size()));
    const PshtNode* column = nullptr;
    if (const std::size_t dot = resolved.find('.'); dot != std::string::npos) {
        const PshtNode* head = table.children->child(std::string_view(resolved).substr(0, dot));
        const PshtNode* inner = head ? head->child("children") : nullptr;
        column = inner ? inner->child(std::string_view(resolved).substr(dot + 1)) : nullptr;
    } else {
        column = table.children->child(resolved);
    }
    return column ? column->child("data") : nullptr;
}

std::expected<Bytes, PshtError> psht_column(const Table& table, std::string_view model, std::string_view name) {
    const PshtNode* data = column_data(table, name);
    if (!data) return std::unexpected(psht_model_error(model, "a column the model is made of is missing"));
    if (data->data.size() != 4 * table.count) return std::unexpected(psht_model_error(model, "a column does not hold one value per splat"));
    return data->data;
}

std::optional<float> f32_of(const PshtNode* node) {
    if (!node || node->data.size() != 4) return std::nullopt;
    return std::bit_cast<float>(bytes::le32(node->data, 0));
}

// M′ = F·M·F with F = diag(1, −1, −1).
std::array<double, 9> to_point_frame(const std::array<double, 9>& m) {
    const double f[3] = {1, -1, -1};
    std::array<double, 9> out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) out[3 * i + j] = f[i] * m[3 * i + j] * f[j];
    return out;
}

}  // namespace

std::expected<PshtModel, PshtError> read_psht_model(std::string_view name, const PshtNode& field, const PshtNode* properties) {
    const PshtNode* points = psht_node_at_path(field, "splats/points");
    if (!points) return std::unexpected(psht_model_error(name, "it carries no point table"));
    const PshtNode* size = points->child("size");
    if (!size || size->data.size() != 8) return std::unexpected(psht_model_error(name, "the point table states no size"));
    Table table;
    table.count = bytes::le64(size->data, 0);
    if (table.count > kMaxPrimitives)
        return std::unexpected(PshtError{PshtErrorKind::TooManySplats, fmt::format("the Postshot project declares {} splats, more than the {} this reader accepts",
                                                                                   table.count, kMaxPrimitives)});
    table.children = points->child("children");
    if (!table.children) return std::unexpected(psht_model_error(name, "the point table has no columns"));
    table.aliases = points->child("column_aliases");
    PshtColumns columns;
    for (std::size_t k = 0; k < 14; ++k) {
        auto column = psht_column(table, name, kColumnNames[k]);
        if (!column) return std::unexpected(column.error());
        columns[k] = *column;
    }
    const std::uint64_t n = table.count;
    PshtModel model;
    model.splats.reserve(static_cast<std::size_t>(n));
    for (auto& chunk : fan::fan_run(n, [&](fan::ItemRange range) { return decode_psht_columns(columns, range); }))
        model.splats.insert(model.splats.end(), chunk.begin(), chunk.end());

    // Higher bands.
    if (const PshtNode* bands = column_data(table, "sph_hrm_degN")) {
        const PshtNode* element = psht_node_at_path(*points, "children/sph_hrm_degN/element_size");
        if (!element || element->data.size() != 8) return std::unexpected(psht_model_error(name, "the harmonic column states no element size"));
        const std::uint64_t element_size = bytes::le64(element->data, 0);
        const unsigned degree = element_size == 36 ? 1 : element_size == 96 ? 2 : element_size == 180 ? 3 : 0;
        if (element_size != 0 && degree == 0) return std::unexpected(psht_model_error(name, "the harmonic column holds no whole degree"));
        if (degree != 0) {
            const std::uint64_t k = (degree + 1) * (degree + 1) - 1;
            if (bands->data.size() != n * k * 12)
                return std::unexpected(psht_model_error(name, "the harmonic column does not hold one set per splat"));
            const std::size_t stride = ShHarmonics::stride_for(degree);
            model.degree = static_cast<std::uint8_t>(degree);
            model.harmonics.assign(static_cast<std::size_t>(n * stride), 0.0f);
            fan::fan_run(n, [&](fan::ItemRange range) {
                for (std::uint64_t v = range.start; v < range.end; ++v) {
                    float* block = model.harmonics.data() + v * stride;
                    for (std::size_t c = 0; c < 3; ++c) {
                        *block++ = std::bit_cast<float>(bytes::le32(columns[10 + c], static_cast<std::size_t>(4 * v)));
                        for (std::uint64_t j = 0; j < k; ++j)
                            *block++ = std::bit_cast<float>(bytes::le32(bands->data, static_cast<std::size_t>(12 * (k * v + j) + 4 * c)));
                    }
                }
                return 0;
            });
        }
    }

    const PshtNode* aa = psht_node_at_path(field, "config/filter_2D_opacity");
    model.anti_aliased = aa && aa->data.size() == 1 && aa->data[0] != 0;

    const PshtNode* render = properties ? properties->child("render") : nullptr;
    if (!render) return model;
    auto factor = [&](const char* key) {
        const auto v = f32_of(render->child(key));
        return v && std::isfinite(*v) && *v >= 0.0f ? (*v == 0.0f ? 0.0f : *v) : 1.0f;
    };
    const float scale_factor = factor("splat.scale_factor"), opacity_factor = factor("splat.opacity_factor");
    if (scale_factor != 1.0f || opacity_factor != 1.0f)
        for (Splat& s : model.splats) {
            for (float& v : s.scale) v *= scale_factor;
            s.opacity = std::min(s.opacity * opacity_factor, 1.0f);
        }
    if (const auto radius = f32_of(render->child("splat.min_radius")); radius && std::isfinite(*radius) && *radius > 0) model.min_radius = *radius;
    if (const PshtNode* cap = render->child("splat.sph_hrm_degree"); model.degree != 0 && cap && cap->data.size() == 4) {
        const auto v = static_cast<std::int32_t>(bytes::le32(cap->data, 0));
        if (v <= 0) {
            model.degree = 0;
            model.harmonics.clear();
        } else if (v <= 255 && static_cast<unsigned>(v) < model.degree) {
            const std::size_t old_group = (model.degree + 1) * (model.degree + 1), new_group = static_cast<std::size_t>((v + 1) * (v + 1));
            std::size_t out = 0;
            for (std::size_t g = 0; g < model.harmonics.size() / old_group; ++g)
                for (std::size_t j = 0; j < new_group; ++j) model.harmonics[out++] = model.harmonics[g * old_group + j];
            model.harmonics.resize(out);
            model.degree = static_cast<std::uint8_t>(v);
        }
    }

    const PshtNode* transform_node = render->child("transform");
    const auto placement = transform_node ? parse_psht_transform(*transform_node) : std::nullopt;
    const PshtNode* crop_on = render->child("crop_enabled");
    const PshtNode* crop_node = render->child("crop_transform");
    const auto crop = crop_on && crop_on->data.size() == 1 && crop_on->data[0] != 0 && crop_node ? parse_psht_transform(*crop_node) : std::nullopt;
    if (crop) {
        std::vector<std::uint8_t> keep;
        keep.reserve(model.splats.size());
        for (auto& part : fan::fan_run(model.splats.size(), [&](fan::ItemRange range) { return psht_crop_mask(model.splats, range, *crop, 1.0); }))
            keep.insert(keep.end(), part.begin(), part.end());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < keep.size(); ++i)
            if (keep[i]) model.splats[kept++] = model.splats[i];
        model.splats.resize(kept);
        if (model.degree != 0) {
            ShHarmonics block{std::move(model.harmonics), model.degree};
            block.retain_primitives(keep);
            model.harmonics = std::move(block.coefficients);
        }
    }
    if (placement) {
        const auto m = to_point_frame(placement->rotation);
        const std::array<double, 3> t{placement->translate[0], -placement->translate[1], -placement->translate[2]};
        const double s = placement->scale[0];
        const auto q = rotation_to_quat(m);
        fan::fan_run_chunks(std::span(model.splats), 1, model.splats.size(),
                            [&](std::span<Splat> chunk, std::size_t) { apply_psht_transform(chunk, m, s, t, q); });
        if (model.degree >= 1 && model.degree <= 3 && model.harmonics.size() == ShHarmonics::stride_for(model.degree) * model.splats.size()) {
            ShHarmonics block{std::move(model.harmonics), model.degree};
            rotate_harmonics(block, m);
            model.harmonics = std::move(block.coefficients);
        } else {
            model.degree = 0;
            model.harmonics.clear();
        }
    }
    return model;
}

}  // namespace nuvra::video::splat::psht
