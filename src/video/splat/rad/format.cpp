// The header and chunk objects of a RAD file, read strictly (unknown keys skipped, listed keys
// once, the array form in table order), and the column decoders.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/byte_order.h"
#include "core/float16.h"
#include "video/splat/chunks/chunks.h"
#include "video/splat/rad/parts.h"

namespace nuvra::video::splat::rad {
namespace {

using Json = nlohmann::json;
using Bytes = std::span<const std::uint8_t>;

// Keys given twice in one object are listed under this key of the parsed object.
constexpr const char* kRepeated = "\x01repeated";

struct SchemaError {
    std::string text;
};

Json parse_json(Bytes bytes) {
    std::vector<std::set<std::string>> seen;
    std::vector<std::vector<std::string>> repeated;
    const Json::parser_callback_t note_repeats = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            seen.emplace_back();
            repeated.emplace_back();
            break;
        case Json::parse_event_t::key: {
            std::string key = parsed.get<std::string>();
            if (!seen.back().insert(key).second) repeated.back().push_back(std::move(key));
            break;
        }
        case Json::parse_event_t::object_end:
            for (std::string& key : repeated.back()) parsed[kRepeated].push_back(std::move(key));
            seen.pop_back();
            repeated.pop_back();
            break;
        default: break;
        }
        return true;
    };
    return Json::parse(bytes.begin(), bytes.end(), note_repeats);
}

// The values of one object of the schema, in table order, from either JSON form.
class Fields {
public:
    Fields(const Json& j, std::initializer_list<const char*> names, std::string_view what) : json_(j), names_(names) {
        if (j.is_object()) {
            if (const auto it = j.find(kRepeated); it != j.end())
                for (const Json& key : *it)
                    if (std::ranges::find(names_, key.get<std::string>()) != names_.end())
                        throw SchemaError{fmt::format("duplicate field `{}` in {}", key.get<std::string>(), what)};
        } else if (j.is_array()) {
            if (j.size() > names_.size()) throw SchemaError{fmt::format("{} holds {} values, at most {} expected", what, j.size(), names_.size())};
        } else {
            throw SchemaError{fmt::format("{} must be an object or an array", what)};
        }
    }
    // The value of row `i`, or nothing when it is absent.
    const Json* at(std::size_t i) const {
        if (json_.is_array()) return i < json_.size() ? &json_[i] : nullptr;
        const auto it = json_.find(names_[i]);
        return it == json_.end() ? nullptr : &*it;
    }
    const char* name(std::size_t i) const { return names_[i]; }
    const Json& required(std::size_t i) const {
        const Json* v = at(i);
        if (!v) throw SchemaError{fmt::format("missing field `{}`", names_[i])};
        return *v;
    }

private:
    const Json& json_;
    std::vector<const char*> names_;
};

std::uint64_t to_u64(const Json& v, std::string_view name, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max)
        throw SchemaError{fmt::format("`{}` must be an unsigned integer of at most {}", name, max)};
    return v.get<std::uint64_t>();
}
float to_f32(const Json& v, std::string_view name) {
    if (!v.is_number()) throw SchemaError{fmt::format("`{}` must be a number", name)};
    return static_cast<float>(v.get<double>());
}
std::string to_string(const Json& v, std::string_view name) {
    if (!v.is_string()) throw SchemaError{fmt::format("`{}` must be a string", name)};
    return v.get<std::string>();
}
template <class T, class Read>
std::optional<T> nullable(const Json* v, Read read) {
    if (!v || v->is_null()) return std::nullopt;
    return read(*v);
}

Encoding read_encoding(const Json& j) {
    const Fields f(j, {"rgbMin", "rgbMax", "lnScaleMin", "lnScaleMax"}, "splatEncoding");
    Encoding e;
    float* slots[] = {&e.rgb_min, &e.rgb_max, &e.ln_scale_min, &e.ln_scale_max};
    for (std::size_t i = 0; i < 4; ++i)
        if (const Json* v = f.at(i)) *slots[i] = to_f32(*v, f.name(i));
    return e;
}

ChunkRange read_chunk_range(const Json& j) {
    const Fields f(j, {"offset", "bytes", "filename"}, "a chunk range");
    ChunkRange r;
    r.offset = to_u64(f.required(0), "offset");
    r.bytes = to_u64(f.required(1), "bytes");
    r.filename = nullable<std::string>(f.at(2), [](const Json& v) { return to_string(v, "filename"); });
    return r;
}

Property read_property(const Json& j) {
    const Fields f(j, {"offset", "bytes", "property", "encoding", "compression", "min", "max"}, "a property");
    Property p;
    p.offset = to_u64(f.required(0), "offset");
    p.bytes = to_u64(f.required(1), "bytes");
    p.property = to_string(f.required(2), "property");
    p.encoding = to_string(f.required(3), "encoding");
    p.compression = nullable<std::string>(f.at(4), [](const Json& v) { return to_string(v, "compression"); });
    p.min = nullable<float>(f.at(5), [](const Json& v) { return to_f32(v, "min"); });
    p.max = nullable<float>(f.at(6), [](const Json& v) { return to_f32(v, "max"); });
    return p;
}

template <class T, class Read>
std::vector<T> read_list(const Json& j, std::string_view name, Read read) {
    if (!j.is_array()) throw SchemaError{fmt::format("`{}` must be an array", name)};
    std::vector<T> out;
    for (const Json& e : j) out.push_back(read(e));
    return out;
}

template <class T, class Read>
std::expected<T, std::string> parse_with(Bytes bytes, Read read) {
    try {
        return read(parse_json(bytes));
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const SchemaError& e) {
        return std::unexpected(e.text);
    }
}

// --- Columns. ---

RadError unsupported(std::uint64_t chunk, const Property& p) {
    return {RadErrorKind::UnsupportedEncoding,
            fmt::format(".rad column {} of chunk {} uses the unsupported encoding {}", p.property, chunk, p.encoding)};
}
RadError missing_range(std::uint64_t chunk, const Property& p) {
    return {RadErrorKind::MissingRange, fmt::format(".rad column {} of chunk {} needs a range its header does not give", p.property, chunk)};
}

float f32_at(Bytes b, std::uint64_t at) { return std::bit_cast<float>(bytes::le32(b, static_cast<std::size_t>(at))); }
float f16_at(Bytes b, std::uint64_t at) { return half_to_float(bytes::le16(b, static_cast<std::size_t>(at))); }

}  // namespace

std::expected<Meta, std::string> parse_rad_meta(std::span<const std::uint8_t> json) {
    return parse_with<Meta>(json, [](const Json& j) {
        const Fields f(j, {"version", "type", "count", "lodTree", "chunks", "splatEncoding"}, "the header");
        Meta m;
        m.version = static_cast<std::uint32_t>(to_u64(f.required(0), "version", std::numeric_limits<std::uint32_t>::max()));
        m.type = to_string(f.required(1), "type");
        m.count = to_u64(f.required(2), "count");
        if (const Json* v = f.at(3)) {
            if (!v->is_boolean()) throw SchemaError{"`lodTree` must be a boolean"};
            m.lod_tree = v->get<bool>();
        }
        m.chunks = read_list<ChunkRange>(f.required(4), "chunks", read_chunk_range);
        if (const Json* v = f.at(5)) m.encoding = read_encoding(*v);
        return m;
    });
}

std::expected<ChunkMeta, std::string> parse_rad_chunk_meta(std::span<const std::uint8_t> json) {
    return parse_with<ChunkMeta>(json, [](const Json& j) {
        const Fields f(j, {"base", "count", "properties"}, "the chunk header");
        ChunkMeta m;
        m.base = to_u64(f.required(0), "base");
        m.count = to_u64(f.required(1), "count");
        m.properties = read_list<Property>(f.required(2), "properties", read_property);
        return m;
    });
}

RadError rad_column_too_short(std::uint64_t chunk, std::string_view name) {
    return {RadErrorKind::ColumnUnreadable,
            fmt::format(".rad column {} of chunk {} does not decompress: the column is shorter than its own header declares", name, chunk)};
}

std::expected<std::vector<float>, RadError> decode_rad_column(std::uint64_t chunk, const Property& p, std::span<const std::uint8_t> column,
                                                              std::uint64_t components, std::uint64_t count, const Encoding& encoding,
                                                              std::optional<ColumnRange> range) {
    enum class Kind { F32, F16, F32Planes, F16Planes, R8, R8Delta, S8, S8Delta, Ln0R8, LnF16 };
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"f32", Kind::F32}, {"f16", Kind::F16},           {"f32_lebytes", Kind::F32Planes}, {"f16_lebytes", Kind::F16Planes},
        {"r8", Kind::R8},   {"r8_delta", Kind::R8Delta},  {"s8", Kind::S8},                 {"s8_delta", Kind::S8Delta},
        {"ln_0r8", Kind::Ln0R8}, {"ln_f16", Kind::LnF16}};
    const auto found = std::ranges::find(kKinds, std::string_view(p.encoding), &std::pair<std::string_view, Kind>::first);
    if (found == std::end(kKinds)) return std::unexpected(unsupported(chunk, p));
    const Kind kind = found->second;
    const bool ranged = kind == Kind::R8 || kind == Kind::R8Delta;
    const bool signed8 = kind == Kind::S8 || kind == Kind::S8Delta;
    if ((ranged && !range) || (signed8 && !p.max)) return std::unexpected(missing_range(chunk, p));
    const std::uint64_t d = components * count;  // at most 21 × 64,000,000
    const std::uint64_t width = kind == Kind::F32 || kind == Kind::F32Planes ? 4 : kind == Kind::F16 || kind == Kind::F16Planes || kind == Kind::LnF16 ? 2 : 1;
    if (column.size() < width * d) return std::unexpected(rad_column_too_short(chunk, p.property));

    std::vector<float> out(static_cast<std::size_t>(d), 0.0f);
    std::vector<std::uint8_t> sums(static_cast<std::size_t>(components), 0);
    const float ln_step = (encoding.ln_scale_max - encoding.ln_scale_min) / 254.0f;
    for (std::uint64_t k = 0; k < components; ++k)
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t v = k * count + i;
            float value = 0;
            switch (kind) {
            case Kind::F32: value = f32_at(column, 4 * v); break;
            case Kind::F16: value = f16_at(column, 2 * v); break;
            case Kind::F32Planes: {
                std::uint32_t bits = 0;
                for (std::uint64_t j = 0; j < 4; ++j) bits |= std::uint32_t{column[static_cast<std::size_t>(j * d + v)]} << (8 * j);
                value = std::bit_cast<float>(bits);
                break;
            }
            case Kind::F16Planes:
                value = half_to_float(static_cast<std::uint16_t>(column[static_cast<std::size_t>(v)] |
                                                                  column[static_cast<std::size_t>(d + v)] << 8));
                break;
            case Kind::R8:
            case Kind::R8Delta: {
                std::uint8_t b = column[static_cast<std::size_t>(v)];
                if (kind == Kind::R8Delta) b = sums[k] = static_cast<std::uint8_t>(sums[k] + b);
                value = static_cast<float>(b) / 255.0f * (range->max - range->min) + range->min;
                break;
            }
            case Kind::S8:
            case Kind::S8Delta: {
                std::uint8_t b = column[static_cast<std::size_t>(v)];
                if (kind == Kind::S8Delta) b = sums[k] = static_cast<std::uint8_t>(sums[k] + b);
                value = static_cast<float>(static_cast<std::int8_t>(b)) / 127.0f * *p.max;
                break;
            }
            case Kind::Ln0R8: {
                const std::uint8_t b = column[static_cast<std::size_t>(v)];
                value = b == 0 ? 0.0f : exp_narrowed(static_cast<float>(b - 1) * ln_step + encoding.ln_scale_min);
                break;
            }
            case Kind::LnF16: value = exp_narrowed(f16_at(column, 2 * v)); break;
            }
            out[static_cast<std::size_t>(i * components + k)] = value;
        }
    return out;
}

std::expected<std::vector<std::array<float, 4>>, RadError> decode_rad_orientation(std::uint64_t chunk, const Property& p,
                                                                                  std::span<const std::uint8_t> column, std::uint64_t count) {
    const bool f32 = p.encoding == "f32", f16 = p.encoding == "f16", oct = p.encoding == "oct88r8";
    if (!f32 && !f16 && !oct) return std::unexpected(unsupported(chunk, p));
    if (column.size() < (f32 ? 12 : f16 ? 6 : 3) * count) return std::unexpected(rad_column_too_short(chunk, p.property));
    std::vector<std::array<float, 4>> out(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!oct) {
            float xyz[3];
            for (std::uint64_t k = 0; k < 3; ++k) xyz[k] = f32 ? f32_at(column, 4 * (k * count + i)) : f16_at(column, 2 * (k * count + i));
            const float w = std::sqrt(std::max(0.0f, 1.0f - xyz[0] * xyz[0] - xyz[1] * xyz[1] - xyz[2] * xyz[2]));
            out[i] = {w, xyz[0], xyz[1], xyz[2]};
            continue;
        }
        const std::uint8_t* b = column.data() + 3 * i;
        const float u = static_cast<float>(b[0]) / 255.0f * 2.0f - 1.0f;
        const float v = static_cast<float>(b[1]) / 255.0f * 2.0f - 1.0f;
        const float z = 1.0f - std::abs(u) - std::abs(v);
        const float t = std::max(-z, 0.0f);
        const float x = u >= 0 ? u - t : u + t;
        const float y = v >= 0 ? v - t : v + t;
        const float l2 = x * x + y * y + z * z;
        const float l = std::sqrt(l2);
        if (l2 == 0.0f || !std::isfinite(l)) {
            out[i] = {1, 0, 0, 0};
            continue;
        }
        const float h = static_cast<float>(b[2]) / 255.0f * 0.5f * 3.1415927f;
        const float s = std::sin(h);
        out[i] = {std::cos(h), s * x / l, s * y / l, s * z / l};
    }
    return out;
}

std::expected<std::vector<std::uint16_t>, RadError> read_rad_u16_column(std::uint64_t chunk, std::string_view name,
                                                                        std::span<const std::uint8_t> column, std::uint64_t count) {
    if (column.size() < 2 * count) return std::unexpected(rad_column_too_short(chunk, name));
    std::vector<std::uint16_t> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes::le16(column, 2 * i);
    return out;
}

std::expected<std::vector<std::uint32_t>, RadError> read_rad_u32_column(std::uint64_t chunk, std::string_view name,
                                                                        std::span<const std::uint8_t> column, std::uint64_t count) {
    if (column.size() < 4 * count) return std::unexpected(rad_column_too_short(chunk, name));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes::le32(column, 4 * i);
    return out;
}

}  // namespace nuvra::video::splat::rad
