// The crate reader: bootstrap, table of contents, the six sections, the path tree and the value
// representations of the fields.
#include "video/splat/usd/crate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/float16.h"
#include "core/utf8.h"

namespace nuvra::video::splat::usd {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kMaxArray = 400'000'000;
constexpr std::uint64_t kMaxListItems = 4096;
constexpr std::uint64_t kMaxDecompressed = 536'870'912;

// True when `size` bytes at `pos` lie inside `bytes` (no overflow).
bool fits(Bytes bytes, std::uint64_t pos, std::uint64_t size) { return pos <= bytes.size() && size <= bytes.size() - pos; }

std::optional<std::uint64_t> u64_at(Bytes bytes, std::uint64_t pos) {
    if (!fits(bytes, pos, 8)) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[static_cast<std::size_t>(pos) + static_cast<std::size_t>(i)];
    return v;
}

std::optional<std::uint32_t> u32_at(Bytes bytes, std::uint64_t pos) {
    if (!fits(bytes, pos, 4)) return std::nullopt;
    const auto p = static_cast<std::size_t>(pos);
    return bytes[p] | (std::uint32_t{bytes[p + 1]} << 8) | (std::uint32_t{bytes[p + 2]} << 16) | (std::uint32_t{bytes[p + 3]} << 24);
}

// Numbers whose bytes lie past the end read as 0.
double f64_or_zero(Bytes bytes, std::uint64_t pos) { return std::bit_cast<double>(u64_at(bytes, pos).value_or(0)); }
float f32_or_zero(Bytes bytes, std::uint64_t pos) { return std::bit_cast<float>(u32_at(bytes, pos).value_or(0)); }
std::optional<float> f32_at(Bytes bytes, std::uint64_t pos) {
    const auto bits = u32_at(bytes, pos);
    return bits ? std::optional(std::bit_cast<float>(*bits)) : std::nullopt;
}
std::optional<float> half_at(Bytes bytes, std::uint64_t pos) {
    if (!fits(bytes, pos, 2)) return std::nullopt;
    const auto p = static_cast<std::size_t>(pos);
    return half_to_float(static_cast<std::uint16_t>(bytes[p] | (bytes[p + 1] << 8)));
}
float half_or_zero(Bytes bytes, std::uint64_t pos) { return half_at(bytes, pos).value_or(0.0f); }

// --- Values ---

enum Type : unsigned {
    Bool = 1, Int = 3, UInt = 4, Int64 = 5, UInt64 = 6, Half = 7, Float = 8, Double = 9, String = 10, Token = 11,
    Matrix4d = 15, Quatd = 16, Quatf = 17, Quath = 18, Vec3d = 23, Vec3f = 24, Vec3h = 25, Vec3i = 26,
    PathListOp = 34, ReferenceListOp = 35, TokenVector = 41, VariantSelectionMap = 45, StringVector = 50, PayloadListOp = 55,
};

std::uint64_t element_size(unsigned type) {
    switch (type) {
        case Int: case UInt: case Float: case Token: return 4;
        case Int64: case UInt64: case Double: return 8;
        case Half: return 2;
        case Quatd: return 32;
        case Quatf: return 16;
        case Quath: return 8;
        case Vec3d: return 24;
        case Vec3f: case Vec3i: return 12;
        case Vec3h: return 6;
        default: return 0;
    }
}

const std::string* token_text(const CrateTables& t, std::uint64_t index) { return index < t.tokens.size() ? &t.tokens[index] : nullptr; }
const std::string* string_text(const CrateTables& t, std::uint64_t index) {
    return index < t.strings.size() ? token_text(t, t.strings[index]) : nullptr;
}
std::string path_text(const CrateTables& t, std::uint32_t index) {
    const auto it = t.paths.find(index);
    return it != t.paths.end() ? it->second : std::string();
}

// Stored imaginary part first; returned (real, i, j, k). A missing real part reads as 1.
std::array<float, 4> read_quat(Bytes file, std::uint64_t pos, unsigned type) {
    const std::uint64_t step = type == Quatd ? 8 : type == Quatf ? 4 : 2;
    auto component = [&](int k, float missing) {
        const std::uint64_t at = pos + step * static_cast<std::uint64_t>(k);
        if (type == Quatd) return fits(file, at, 8) ? static_cast<float>(f64_or_zero(file, at)) : missing;
        if (type == Quatf) return f32_at(file, at).value_or(missing);
        return half_at(file, at).value_or(missing);
    };
    return {component(3, 1.0f), component(0, 0.0f), component(1, 0.0f), component(2, 0.0f)};
}

std::vector<std::string> read_token_vector(Bytes file, std::uint64_t pos, std::uint64_t count, const CrateTables& t) {
    std::vector<std::string> out;
    if (pos > file.size()) return out;
    count = std::min(count, (file.size() - pos) / 4);
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        if (const std::string* text = token_text(t, *u32_at(file, pos + 4 * k))) out.push_back(*text);
    }
    return out;
}

enum class ItemKind : std::uint8_t { Path, Reference, Payload };

UsdValue read_list_op(Bytes file, std::uint64_t pos, ItemKind kind, const CrateTables& t) {
    if (pos >= file.size()) return Unsupported{};
    const std::uint8_t header = file[static_cast<std::size_t>(pos)];
    ++pos;
    const std::uint64_t item_size = kind == ItemKind::Path ? 4 : 24;
    auto read_items = [&](std::vector<ArcItem>& into) {
        const auto n = u64_at(file, pos);
        if (!n) return false;
        pos += 8;
        if (*n > kMaxListItems || *n > (file.size() - pos) / item_size) return false;
        for (std::uint64_t k = 0; k < *n; ++k) {
            if (!fits(file, pos, item_size)) return false;
            ArcItem item;
            if (kind == ItemKind::Path) {
                item.prim = path_text(t, *u32_at(file, pos));
                pos += 4;
                into.push_back(std::move(item));
                continue;
            }
            const std::string* asset = string_text(t, *u32_at(file, pos));
            if (asset != nullptr) item.asset = *asset;
            item.prim = path_text(t, *u32_at(file, pos + 4));
            pos += 24;
            if (kind == ItemKind::Reference) {
                const auto m = u64_at(file, pos);
                if (!m) return false;
                pos += 8;
                if (*m > (file.size() - pos) / 12) return false;
                for (std::uint64_t e = 0; e < *m; ++e) {
                    const auto relative = u64_at(file, pos + 4);
                    if (!fits(file, pos, 12) || !relative) return false;
                    const auto step = static_cast<std::int64_t>(*relative);
                    const std::int64_t next = static_cast<std::int64_t>(pos) + 12;
                    if (step > 0 ? step > static_cast<std::int64_t>(file.size()) - next : step < -next) return false;
                    pos = static_cast<std::uint64_t>(next + step);
                }
            }
            into.push_back(std::move(item));
        }
        return true;
    };
    ListOp op;
    if ((header & 0x03) != 0) op.explicit_items.emplace();
    std::vector<ArcItem> explicit_items, added, prepended, appended, deleted, ordered;
    const std::pair<std::uint8_t, std::vector<ArcItem>*> lists[] = {{0x02, &explicit_items}, {0x04, &added}, {0x20, &prepended},
                                                                    {0x40, &appended},       {0x08, &deleted}, {0x10, &ordered}};
    for (const auto& [bit, list] : lists) {
        if ((header & bit) != 0 && !read_items(*list)) return Unsupported{};
    }
    if ((header & 0x02) != 0) op.explicit_items = std::move(explicit_items);
    op.appended = std::move(added);
    std::ranges::move(appended, std::back_inserter(op.appended));
    op.prepended = std::move(prepended);
    op.deleted = std::move(deleted);
    return op;
}

UsdValue read_inlined(std::uint64_t payload, unsigned type, const CrateTables& t) {
    switch (type) {
        case Bool: return payload != 0;
        case Int: case Int64: return std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(payload))};
        case Float: case Double: return double{std::bit_cast<float>(static_cast<std::uint32_t>(payload))};
        case String: case Token: {
            const std::string* text = type == String ? string_text(t, payload) : token_text(t, payload);
            if (text == nullptr) return Unsupported{};
            return TokenText{*text};
        }
        default: return static_cast<std::int64_t>(payload);
    }
}

UsdValue read_single(Bytes file, std::uint64_t o, unsigned type, const CrateTables& t) {
    switch (type) {
        case Int64: case UInt64: return static_cast<std::int64_t>(u64_at(file, o).value_or(0));
        case Float: return double{f32_or_zero(file, o)};
        case Double: return f64_or_zero(file, o);
        case String: {
            const std::string* text = string_text(t, u32_at(file, o).value_or(0));
            if (text == nullptr) return Unsupported{};
            return StringText{*text};
        }
        case Matrix4d: {
            auto m = std::make_shared<std::array<double, 16>>();
            for (std::uint64_t k = 0; k < 16; ++k) (*m)[k] = f64_or_zero(file, o + 8 * k);
            return std::shared_ptr<const std::array<double, 16>>(std::move(m));
        }
        case Quatd: case Quatf: case Quath: return QuatArray{read_quat(file, o, type)};
        case Vec3d: return std::array<double, 3>{f64_or_zero(file, o), f64_or_zero(file, o + 8), f64_or_zero(file, o + 16)};
        case Vec3f: return std::array<double, 3>{f32_or_zero(file, o), f32_or_zero(file, o + 4), f32_or_zero(file, o + 8)};
        case PathListOp: return read_list_op(file, o, ItemKind::Path, t);
        case ReferenceListOp: return read_list_op(file, o, ItemKind::Reference, t);
        case PayloadListOp: return read_list_op(file, o, ItemKind::Payload, t);
        case TokenVector: {
            const std::uint64_t count = u64_at(file, o).value_or(0);
            if (count > kMaxArray) return Unsupported{};
            return TokenArray{read_token_vector(file, o + 8, count, t)};
        }
        case StringVector: case VariantSelectionMap: {
            const std::uint64_t entry = type == StringVector ? 4 : 8;
            std::uint64_t count = u64_at(file, o).value_or(0);
            count = fits(file, o, 8) ? std::min(count, (file.size() - o - 8) / entry) : 0;
            StringArray strings;
            VariantSelection selections;
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint64_t at = o + 8 + entry * k;
                const std::string* first = string_text(t, *u32_at(file, at));
                if (type == StringVector) {
                    if (first != nullptr) strings.items.push_back(*first);
                    continue;
                }
                const std::string* second = string_text(t, *u32_at(file, at + 4));
                if (first != nullptr && second != nullptr) selections.emplace_back(*first, *second);
            }
            if (type == StringVector) return strings;
            return selections;
        }
        default: return Unsupported{};
    }
}

UsdValue read_array(Bytes file, std::uint64_t o, unsigned type, bool compressed, const CrateTables& t) {
    const auto count = u64_at(file, o);
    if (!count || *count > kMaxArray) return Unsupported{};
    const std::uint64_t c = *count;
    const std::uint64_t start = o + 8;
    if (compressed) {
        if (type != Int && type != UInt && type != Int64 && type != UInt64) return Unsupported{};
        auto ints = decode_compressed_ints(file.subspan(static_cast<std::size_t>(start)), c, "array");
        if (!ints) return Unsupported{};
        std::vector<float> out;
        out.reserve(ints->size());
        for (std::int64_t v : *ints) out.push_back(static_cast<float>(v));
        return out;
    }
    const std::uint64_t size = element_size(type);
    if (type >= Int && type <= Vec3i && size != 0 && c > (file.size() - start) / size) return Unsupported{};
    switch (type) {
        case Half: case Float: case Double: {
            std::vector<float> out;
            out.reserve(static_cast<std::size_t>(c));
            for (std::uint64_t k = 0; k < c; ++k) {
                const std::uint64_t at = start + size * k;
                out.push_back(type == Half ? half_or_zero(file, at) : type == Float ? f32_or_zero(file, at) : static_cast<float>(f64_or_zero(file, at)));
            }
            return out;
        }
        case Token: return TokenArray{read_token_vector(file, start, c, t)};
        case Quatd: case Quatf: case Quath: {
            QuatArray out;
            out.reserve(static_cast<std::size_t>(c));
            for (std::uint64_t k = 0; k < c; ++k) out.push_back(read_quat(file, start + size * k, type));
            return out;
        }
        case Vec3d: case Vec3f: case Vec3h: {
            Float3Array out;
            out.reserve(static_cast<std::size_t>(c));
            const std::uint64_t step = size / 3;
            for (std::uint64_t k = 0; k < c; ++k) {
                std::array<float, 3> v{};
                for (std::uint64_t j = 0; j < 3; ++j) {
                    const std::uint64_t at = start + size * k + step * j;
                    v[j] = type == Vec3h ? half_or_zero(file, at) : type == Vec3f ? f32_or_zero(file, at) : static_cast<float>(f64_or_zero(file, at));
                }
                out.push_back(v);
            }
            return out;
        }
        default: return Unsupported{};
    }
}

// --- Sections ---

UsdcError crate_error(UsdcErrorKind kind, std::string_view what) { return UsdcError{.kind = kind, .what = std::string(what), .limit = 0, .version = {}}; }

using Toc = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>>;

struct Section {
    Bytes bytes;
    std::string_view name;
    std::uint64_t count = 0;  // the leading count
};

// Looks the section up, checks its extent and reads and bounds its count at `count_at`.
std::expected<Section, UsdcError> open_section(Bytes file, const Toc& toc, std::string_view name, std::uint64_t count_at = 0) {
    const auto it = toc.find(name);
    if (it == toc.end()) return std::unexpected(crate_error(UsdcErrorKind::MissingSection, name));
    const auto [start, size] = it->second;
    if (!fits(file, start, size)) return std::unexpected(crate_error(UsdcErrorKind::Truncated, name));
    Section section{file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size)), name, 0};
    const auto count = u64_at(section.bytes, count_at);
    if (!count) return std::unexpected(crate_error(UsdcErrorKind::Truncated, name));
    const std::uint64_t bound = file.size() > (std::numeric_limits<std::uint64_t>::max() - 64) / 4 ? std::numeric_limits<std::uint64_t>::max()
                                                                                                   : 4 * std::uint64_t{file.size()} + 64;
    if (*count > bound) return std::unexpected(crate_error(UsdcErrorKind::Inconsistent, name));
    section.count = *count;
    return section;
}

std::expected<std::vector<std::int64_t>, UsdcError> read_sized_ints(const Section& section, std::uint64_t& pos, std::uint64_t count, std::string_view name) {
    const auto size = u64_at(section.bytes, pos);
    if (!size || !fits(section.bytes, pos + 8, *size)) return std::unexpected(crate_error(UsdcErrorKind::Truncated, section.name));
    auto ints = decode_compressed_ints(section.bytes.subspan(static_cast<std::size_t>(pos + 8), static_cast<std::size_t>(*size)), count, name);
    pos += 8 + *size;
    return ints;
}

// The compressed block of `size` at `pos` of the section, which must lie inside it.
std::expected<std::vector<std::uint8_t>, UsdcError> read_chunked(const Section& section, std::uint64_t pos, std::uint64_t limit) {
    const auto size = u64_at(section.bytes, pos);
    if (!size || !fits(section.bytes, pos + 8, *size)) return std::unexpected(crate_error(UsdcErrorKind::Truncated, section.name));
    return decompress_chunked(section.bytes.subspan(static_cast<std::size_t>(pos + 8), static_cast<std::size_t>(*size)), limit, section.name);
}

std::expected<Toc, UsdcError> read_toc(Bytes file) {
    if (file.size() < 11) return std::unexpected(crate_error(UsdcErrorKind::NotUsdc, {}));
    if (file[8] != 0) return std::unexpected(UsdcError{.kind = UsdcErrorKind::UnsupportedVersion, .what = {}, .limit = 0, .version = {file[8], file[9], file[10]}});
    if (file.size() < 24) return std::unexpected(crate_error(UsdcErrorKind::Truncated, "bootstrap"));
    const std::uint64_t at = *u64_at(file, 16);
    const auto count = u64_at(file, at);
    if (!count) return std::unexpected(crate_error(UsdcErrorKind::Truncated, "table of contents"));
    Toc toc;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(*count, 64); ++k) {
        const std::uint64_t entry = at + 8 + 32 * k;
        if (!fits(file, entry, 32)) return std::unexpected(crate_error(UsdcErrorKind::Truncated, "table of contents"));
        const char* name = reinterpret_cast<const char*>(file.data() + entry);
        toc.insert_or_assign(utf8::sanitize(std::string_view(name, strnlen(name, 16))), std::pair{*u64_at(file, entry + 16), *u64_at(file, entry + 24)});
    }
    return toc;
}

std::expected<std::vector<std::string>, UsdcError> read_tokens_section(Bytes file, const Toc& toc) {
    auto section = open_section(file, toc, "TOKENS");
    if (!section) return std::unexpected(section.error());
    const auto text_size = u64_at(section->bytes, 8);
    if (!text_size) return std::unexpected(crate_error(UsdcErrorKind::Truncated, section->name));
    auto text = read_chunked(*section, 16, std::min(*text_size, kMaxDecompressed));
    if (!text) return std::unexpected(text.error());
    std::vector<std::string> tokens;
    std::string_view rest(reinterpret_cast<const char*>(text->data()), text->size());
    while (tokens.size() < section->count) {
        const std::size_t nul = rest.find('\0');
        tokens.push_back(utf8::sanitize(rest.substr(0, nul)));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    return tokens;
}

std::expected<std::vector<std::uint32_t>, UsdcError> read_strings_section(Bytes file, const Toc& toc) {
    auto section = open_section(file, toc, "STRINGS");
    if (!section) return std::unexpected(section.error());
    const std::uint64_t whole = (section->bytes.size() - 8) / 4;
    std::vector<std::uint32_t> strings(static_cast<std::size_t>(section->count), 0);
    for (std::uint64_t k = 0; k < std::min(whole, section->count); ++k) strings[k] = *u32_at(section->bytes, 8 + 4 * k);
    return strings;
}

struct Fields {
    std::vector<std::int64_t> tokens;
    std::vector<std::uint64_t> reps;
};

std::expected<Fields, UsdcError> read_fields_section(Bytes file, const Toc& toc) {
    auto section = open_section(file, toc, "FIELDS");
    if (!section) return std::unexpected(section.error());
    std::uint64_t pos = 8;
    auto tokens = read_sized_ints(*section, pos, section->count, "field tokens");
    if (!tokens) return std::unexpected(tokens.error());
    auto raw = read_chunked(*section, pos, std::min(section->count * 8, kMaxDecompressed));
    if (!raw) return std::unexpected(raw.error());
    Fields fields{std::move(*tokens), std::vector<std::uint64_t>(static_cast<std::size_t>(section->count), 0)};
    for (std::size_t k = 0; k < fields.reps.size(); ++k) fields.reps[k] = u64_at(*raw, 8 * std::uint64_t{k}).value_or(0);
    return fields;
}

std::expected<std::vector<std::int64_t>, UsdcError> read_fieldsets_section(Bytes file, const Toc& toc) {
    auto section = open_section(file, toc, "FIELDSETS");
    if (!section) return std::unexpected(section.error());
    std::uint64_t pos = 8;
    return read_sized_ints(*section, pos, section->count, "fieldsets");
}

// Rebuilds the path texts of the compressed tree. A positive jump names the next sibling, whose
// run is read before the first child; the runs still to read are kept on a list rather than the
// call stack, so a long sibling chain cannot exhaust it. Every run and step is counted, and the
// walk stops past 2 × P + 16 of them, so a jump table that loops ends.
void rebuild_path_tree(const std::vector<std::int64_t>& indices, const std::vector<std::int64_t>& elements, const std::vector<std::int64_t>& jumps,
                       const std::vector<std::string>& tokens, std::map<std::int64_t, std::string>& paths) {
    const std::size_t n = std::min({indices.size(), elements.size(), jumps.size()});
    const std::uint64_t limit = 2 * std::uint64_t{n} + 16;
    std::uint64_t counter = 0;
    struct Run {
        std::size_t start;
        std::optional<std::string> parent;
        bool counted;  // false for the run that goes on after a sibling's: the same call, resumed
    };
    std::vector<Run> pending{{0, std::nullopt, true}};
    while (!pending.empty()) {
        Run run = std::move(pending.back());
        pending.pop_back();
        if (run.counted && ++counter > limit) return;
        for (std::size_t i = run.start; i < n;) {
            std::string path;
            if (!run.parent) {
                path = "/";
            } else {
                const std::int64_t e = elements[i];
                const std::uint64_t magnitude = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
                const std::string token = magnitude < tokens.size() ? tokens[magnitude] : std::string();
                path = e < 0 ? *run.parent + "." + token : *run.parent == "/" ? "/" + token : *run.parent + "/" + token;
            }
            paths.insert_or_assign(indices[i], path);
            const std::int64_t jump = jumps[i];
            if (jump < -1) break;
            if (jump > 0) {
                // The sibling's run comes first; this one goes on with the first child afterwards.
                const std::uint64_t sibling = i + static_cast<std::uint64_t>(jump);
                pending.push_back(Run{i + 1, path, false});
                pending.push_back(Run{static_cast<std::size_t>(std::min<std::uint64_t>(sibling, n)), run.parent, true});
                break;
            }
            if (jump == -1) run.parent = path;
            ++i;
            if (++counter > limit) return;
        }
    }
}

std::expected<std::map<std::int64_t, std::string>, UsdcError> read_paths_section(Bytes file, const Toc& toc, const std::vector<std::string>& tokens) {
    auto section = open_section(file, toc, "PATHS", 8);
    if (!section) return std::unexpected(section.error());
    std::uint64_t pos = 16;
    auto indices = read_sized_ints(*section, pos, section->count, "path indices");
    if (!indices) return std::unexpected(indices.error());
    auto elements = read_sized_ints(*section, pos, section->count, "path elements");
    if (!elements) return std::unexpected(elements.error());
    auto jumps = read_sized_ints(*section, pos, section->count, "path jumps");
    if (!jumps) return std::unexpected(jumps.error());
    std::map<std::int64_t, std::string> paths;
    if (section->count > 0) rebuild_path_tree(*indices, *elements, *jumps, tokens, paths);
    return paths;
}

struct Specs {
    std::vector<std::int64_t> paths, fieldsets, kinds;
};

std::expected<Specs, UsdcError> read_specs_section(Bytes file, const Toc& toc) {
    auto section = open_section(file, toc, "SPECS");
    if (!section) return std::unexpected(section.error());
    std::uint64_t pos = 8;
    Specs specs;
    for (auto [list, name] : {std::pair{&specs.paths, "spec paths"}, {&specs.fieldsets, "spec fieldsets"}, {&specs.kinds, "spec kinds"}}) {
        auto ints = read_sized_ints(*section, pos, section->count, name);
        if (!ints) return std::unexpected(ints.error());
        *list = std::move(*ints);
    }
    return specs;
}

SpecKind spec_kind(std::int64_t type) {
    switch (type) {
        case 1: return SpecKind::Attribute;
        case 6: return SpecKind::Prim;
        case 7: return SpecKind::PseudoRoot;
        case 8: return SpecKind::Relationship;
        default: return SpecKind::Other;
    }
}

}  // namespace

UsdValue read_value_rep(std::span<const std::uint8_t> file, std::uint64_t rep, const CrateTables& tables) {
    const std::uint64_t payload = rep & ((std::uint64_t{1} << 48) - 1);
    const auto type = static_cast<unsigned>((rep >> 48) & 0xFF);
    const bool compressed = (rep >> 61 & 1) != 0;
    const bool inlined = (rep >> 62 & 1) != 0;
    const bool array = (rep >> 63 & 1) != 0;
    if (inlined) return read_inlined(payload, type, tables);
    const bool single_kind = type == PathListOp || type == ReferenceListOp || type == TokenVector || type == StringVector || type == PayloadListOp;
    if (!array || single_kind) return read_single(file, payload, type, tables);
    return read_array(file, payload, type, compressed, tables);
}

std::expected<void, UsdcError> read_usdc_sections(std::span<const std::uint8_t> file, UsdLayer& layer) {
    auto toc = read_toc(file);
    if (!toc) return std::unexpected(toc.error());
    CrateTables tables;
    auto tokens = read_tokens_section(file, *toc);
    if (!tokens) return std::unexpected(tokens.error());
    tables.tokens = std::move(*tokens);
    auto strings = read_strings_section(file, *toc);
    if (!strings) return std::unexpected(strings.error());
    tables.strings = std::move(*strings);
    auto fields = read_fields_section(file, *toc);
    if (!fields) return std::unexpected(fields.error());
    auto fieldsets = read_fieldsets_section(file, *toc);
    if (!fieldsets) return std::unexpected(fieldsets.error());
    auto paths = read_paths_section(file, *toc, tables.tokens);
    if (!paths) return std::unexpected(paths.error());
    tables.paths = std::move(*paths);
    auto specs = read_specs_section(file, *toc);
    if (!specs) return std::unexpected(specs.error());

    const std::size_t spec_count = std::min({specs->paths.size(), specs->fieldsets.size(), specs->kinds.size()});
    for (std::size_t s = 0; s < spec_count; ++s) {
        const auto path = tables.paths.find(specs->paths[s]);
        if (path == tables.paths.end()) return std::unexpected(crate_error(UsdcErrorKind::Inconsistent, "spec path"));
        set_spec_kind(layer, path->second, spec_kind(specs->kinds[s]));
        const std::int64_t first = specs->fieldsets[s];
        if (first < 0) continue;
        for (auto k = static_cast<std::uint64_t>(first); k < fieldsets->size() && (*fieldsets)[k] >= 0; ++k) {
            const auto field = static_cast<std::uint64_t>((*fieldsets)[k]);
            if (field >= fields->reps.size()) return std::unexpected(crate_error(UsdcErrorKind::Inconsistent, "field index"));
            const std::int64_t token = fields->tokens[field];
            if (token < 0 || static_cast<std::uint64_t>(token) >= tables.tokens.size()) return std::unexpected(crate_error(UsdcErrorKind::Inconsistent, "field name"));
            add_field(layer, path->second, tables.tokens[static_cast<std::size_t>(token)], read_value_rep(file, fields->reps[field], tables));
        }
    }
    return {};
}

}  // namespace nuvra::video::splat::usd
