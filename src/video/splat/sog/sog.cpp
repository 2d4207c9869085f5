#include "video/splat/sog/sog.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"
#include "video/splat/internal/webp.h"

namespace nuvra::video::splat::sog {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::sog";
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;

using Json = nlohmann::json;

SogError error(SogErrorKind kind, std::string text) { return {kind, std::move(text)}; }

// A member of an object, or null when the document is not an object or lacks it.
const Json& member(const Json& object, std::string_view key) {
    static const Json null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::optional<std::uint64_t> unsigned_of(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    return std::nullopt;
}

std::vector<std::string> string_list(const Json& v) {
    std::vector<std::string> out;
    if (!v.is_array()) return out;
    for (const Json& e : v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

std::vector<float> codebook(const Json& object) {
    std::vector<float> out;
    const Json& v = member(object, "codebook");
    if (!v.is_array()) return out;
    for (const Json& e : v)
        if (e.is_number()) out.push_back(static_cast<float>(e.get<double>()));
    return out;
}

std::array<float, 3> triple(const Json& object, std::string_view key, float fallback) {
    std::array<float, 3> out{fallback, fallback, fallback};
    const Json& v = member(object, key);
    if (!v.is_array()) return out;
    for (std::size_t i = 0; i < 3 && i < v.size(); ++i)
        if (v[i].is_number()) out[i] = static_cast<float>(v[i].get<double>());
    return out;
}

std::string member_name(const Json& object, std::size_t index, std::string_view fallback) {
    const auto files = string_list(member(object, "files"));
    return index < files.size() ? files[index] : std::string(fallback);
}

// The mins and per-axis ranges of an attribute (a zero range counts as 1).
struct Ranges {
    std::array<float, 3> min{}, range{};
};
Ranges ranges_of(const Json& object) {
    Ranges r;
    r.min = triple(object, "mins", 0.0f);
    const auto max = triple(object, "maxs", 1.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        r.range[i] = max[i] - r.min[i];
        if (r.range[i] == 0.0f) r.range[i] = 1.0f;
    }
    return r;
}

// The degree-0 values of the colour planes: from the codebook or from the ranges.
struct ColourDecoder {
    bool codebook_mode = false;
    std::vector<float> book;
    Ranges ranges;
    float value(std::uint8_t b, std::size_t channel) const {
        if (codebook_mode) return b < book.size() ? book[b] : 0.0f;
        return static_cast<float>(b) / 255.0f * ranges.range[channel] + ranges.min[channel];
    }
};

struct Palette {
    unsigned degree = 0;
    std::uint64_t declared_entries = 0;
    std::vector<float> book;
    SogPicture centroids, labels;
};

void warn_palette(const SogError& e) { NUVRA_LOG_WARN(kTarget, "SOG declares an SH palette but it did not load: {}", e.text()); }

std::expected<Palette, SogError> load_palette(const SogMembers& members, const Json& sh, unsigned degree, std::uint64_t count) {
    Palette p;
    p.degree = degree;
    p.declared_entries = unsigned_of(member(sh, "count")).value_or(0);
    p.book = codebook(sh);
    auto centroid_bytes = find_sog_member(members, member_name(sh, 0, "shN_centroids.webp"));
    if (!centroid_bytes) return std::unexpected(centroid_bytes.error());
    auto centroids = decode_sog_texture(*centroid_bytes, "shN_centroids", 0);
    if (!centroids) return std::unexpected(centroids.error());
    auto label_bytes = find_sog_member(members, member_name(sh, 1, "shN_labels.webp"));
    if (!label_bytes) return std::unexpected(label_bytes.error());
    auto labels = decode_sog_texture(*label_bytes, "shN_labels", count);
    if (!labels) return std::unexpected(labels.error());
    p.centroids = std::move(*centroids);
    p.labels = std::move(*labels);
    return p;
}

std::optional<ShHarmonics> expand_palette(const Palette& p, const SogPicture& sh0, const ColourDecoder& colour, std::uint64_t n) {
    if (p.labels.rgba.size() < 4 * n || p.book.empty()) {
        NUVRA_LOG_WARN(kTarget, "SOG SH palette is missing its codebook or labels, ignoring it");
        return std::nullopt;
    }
    const std::uint64_t l = (p.degree + 1) * (p.degree + 1) - 1;
    auto label_of = [&](std::uint64_t i) { return std::uint64_t{p.labels.rgba[4 * i]} + 256 * std::uint64_t{p.labels.rgba[4 * i + 1]}; };
    std::uint64_t highest = 0;
    for (std::uint64_t i = 0; i < n; ++i) highest = std::max(highest, label_of(i));
    const std::uint64_t entries = (highest + 1 + 63) / 64 * 64;
    const std::uint64_t needed = entries * l * 4;
    if (p.centroids.rgba.size() < needed) {
        NUVRA_LOG_WARN(kTarget, "SOG centroid image holds {} bytes; label {} needs {}, and the asset declares {} entries",
                       p.centroids.rgba.size(), highest, needed, p.declared_entries);
        return std::nullopt;
    }
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(p.degree);
    block.coefficients.resize(static_cast<std::size_t>(n * block.stride()));
    float* out = block.coefficients.data();
    const std::size_t book_size = p.book.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* centroid = p.centroids.rgba.data() + 4 * label_of(i) * l;
        for (std::size_t c = 0; c < 3; ++c) {
            *out++ = colour.value(sh0.rgba[4 * i + c], c);
            for (std::uint64_t k = 0; k < l; ++k) *out++ = p.book[centroid[4 * k + c] % book_size];
        }
    }
    return block;
}

}  // namespace

std::array<float, 4> decode_sog_quaternion(std::uint32_t texel) {
    const std::uint32_t a = texel >> 24;
    if (a < 252) return {1, 0, 0, 0};
    const std::size_t largest = a - 252;
    std::array<float, 4> q{};
    float sum = 0;
    std::size_t next_byte = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == largest) continue;
        const float byte = static_cast<float>((texel >> (8 * next_byte++)) & 0xff);
        q[i] = (byte / 255.0f * 2.0f - 1.0f) / 1.4142135f;
        sum += q[i] * q[i];
    }
    q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    return normalised_or_identity(q, 1e-6f);
}

std::expected<SogPicture, SogError> decode_sog_texture(std::span<const std::uint8_t> bytes, std::string_view message_name,
                                                       std::uint64_t min_texels) {
    std::string reason;
    auto picture = detail::decode_webp_rgba(bytes, kMaxPictureBytes, reason);
    if (!picture)
        return std::unexpected(error(SogErrorKind::PlaneUndecodable, fmt::format("SOG {} plane could not be decoded: {}", message_name, reason)));
    const std::uint32_t texels = picture->width * picture->height;  // the format's 32-bit product
    if (texels < min_texels)
        return std::unexpected(error(SogErrorKind::PlaneTooSmall,
                                     fmt::format("SOG {} plane holds {} texels for {} primitives", message_name, texels, min_texels)));
    return SogPicture{picture->width, picture->height, std::move(picture->rgba)};
}

std::expected<std::span<const std::uint8_t>, SogError> find_sog_member(const SogMembers& members, std::string_view name) {
    const auto it = members.find(name);
    if (it == members.end()) return std::unexpected(error(SogErrorKind::MemberAbsent, fmt::format("SOG bundle is missing {}", name)));
    return std::span<const std::uint8_t>(it->second);
}

std::expected<SplatCloud, SogError> read_sog(const SogMembers& members) {
    auto meta_bytes = find_sog_member(members, "meta.json");
    if (!meta_bytes) return std::unexpected(meta_bytes.error());
    Json meta;
    try {
        meta = Json::parse(meta_bytes->begin(), meta_bytes->end());
    } catch (const Json::exception& e) {
        return std::unexpected(error(SogErrorKind::InvalidJson, fmt::format("SOG meta.json is not valid JSON: {}", e.what())));
    }
    const Json& means = member(meta, "means");
    std::uint64_t count = 0;
    if (meta.is_object() && !meta.empty()) {
        if (auto c = unsigned_of(member(meta, "count"))) count = *c;
        else if (const Json& shape = member(means, "shape"); shape.is_array() && !shape.empty()) count = unsigned_of(shape[0]).value_or(0);
    }
    if (count < 1 || count > kMaxPrimitives)
        return std::unexpected(error(SogErrorKind::TooMany, fmt::format("SOG declares {} primitives, which exceeds the {} this reader accepts",
                                                                       count, kMaxPrimitives)));
    const Json& scales = member(meta, "scales");
    const Json& sh0 = member(meta, "sh0");
    const Json& sh_n = member(meta, "shN");
    const Ranges position_ranges = ranges_of(means);
    const std::vector<float> scale_book = codebook(scales);
    const bool codebook_mode = !scale_book.empty();
    const Ranges scale_ranges = ranges_of(scales);
    ColourDecoder colour{codebook_mode, codebook_mode ? codebook(sh0) : std::vector<float>{}, ranges_of(sh0)};

    ScreenFilter filter = ScreenFilter::Unset;
    if (const Json& model = member(meta, "model"); model.is_string() && model.get<std::string>() == "antialiased") filter = ScreenFilter::AntialiasedReference;
    else if (const Json& aa = member(meta, "antialias"); aa.is_boolean()) filter = aa.get<bool>() ? ScreenFilter::AntialiasedReference : ScreenFilter::Classic;

    struct Plane {
        const Json& settings;
        std::size_t index;
        const char* fallback;
        const char* message_name;
    };
    const Plane planes[] = {{means, 0, "means_l.webp", "means_l"}, {means, 1, "means_u.webp", "means_u"},
                            {member(meta, "quats"), 0, "quats.webp", "quats"}, {scales, 0, "scales.webp", "scales"},
                            {sh0, 0, "sh0.webp", "sh0"}};
    std::array<SogPicture, 5> pictures;
    for (std::size_t p = 0; p < 5; ++p) {
        auto bytes = find_sog_member(members, member_name(planes[p].settings, planes[p].index, planes[p].fallback));
        if (!bytes) return std::unexpected(bytes.error());
        auto picture = decode_sog_texture(*bytes, planes[p].message_name, count);
        if (!picture) return std::unexpected(picture.error());
        pictures[p] = std::move(*picture);
    }
    std::optional<Palette> palette;
    const std::uint64_t bands = unsigned_of(member(sh_n, "bands")).value_or(0);
    if (bands >= 1 && bands <= 3 && unsigned_of(member(sh_n, "count")).value_or(0) != 0) {
        auto loaded = load_palette(members, sh_n, static_cast<unsigned>(bands), count);
        if (loaded) palette = std::move(*loaded);
        else warn_palette(loaded.error());
    }

    const auto& [low, high, quats, scale_plane, colour_plane] = pictures;
    SplatCloud cloud;
    cloud.splats.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        Splat& s = cloud.splats[i];
        for (std::size_t a = 0; a < 3; ++a) {
            const float stored = static_cast<float>(std::uint32_t{high.rgba[4 * i + a]} << 8 | low.rgba[4 * i + a]);
            const float q = stored / 65535.0f * position_ranges.range[a] + position_ranges.min[a];
            const float magnitude = static_cast<float>(std::exp(static_cast<double>(std::fabs(q)))) - 1.0f;
            s.position[a] = q < 0 ? -magnitude : (q > 0 ? magnitude : 0.0f);
            const std::uint8_t b = scale_plane.rgba[4 * i + a];
            const float v = codebook_mode ? (b < scale_book.size() ? scale_book[b] : -10.0f)
                                          : static_cast<float>(b) / 255.0f * scale_ranges.range[a] + scale_ranges.min[a];
            s.scale[a] = std::exp(v);
            s.colour[a] = colour_from_dc(colour.value(colour_plane.rgba[4 * i + a], a));
        }
        s.opacity = static_cast<float>(colour_plane.rgba[4 * i + 3]) / 255.0f;
        const std::uint8_t* t = quats.rgba.data() + 4 * i;
        s.rotation = decode_sog_quaternion(std::uint32_t{t[0]} | std::uint32_t{t[1]} << 8 | std::uint32_t{t[2]} << 16 | std::uint32_t{t[3]} << 24);
    }
    if (palette) cloud.harmonics = expand_palette(*palette, colour_plane, colour, count);
    cloud.screen_filter = filter;
    return cloud;
}

std::expected<SplatCloud, SogError> read_sog_folder(const std::filesystem::path& folder) {
    auto entries = input::archive::read_dir_entries(folder);
    if (!entries) return std::unexpected(error(SogErrorKind::ReadFailed, fmt::format("read read_dir: {}", entries.error().text())));
    SogMembers members;
    for (const input::archive::DirEntry& entry : *entries) {
        if (entry.kind != input::archive::EntryKind::File) continue;
        const std::string name = entry.path.filename().string();
        if (!utf8::is_valid(name) || (name != "meta.json" && !name.ends_with(".webp"))) continue;
        auto bytes = input::archive::read_file_bytes(entry.path);
        if (!bytes) return std::unexpected(error(SogErrorKind::ReadFailed, fmt::format("read read: {}", bytes.error().text())));
        members.insert_or_assign(name, std::move(*bytes));
    }
    return read_sog(members);
}

}  // namespace nuvra::video::splat::sog
