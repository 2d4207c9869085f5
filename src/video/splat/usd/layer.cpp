// The layer model, its queries, the errors and the compressed blocks of the binary form.
#include "video/splat/usd/layer.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "input/archive/zip_memory.h"
#include "video/splat/usd/crate.h"

namespace nuvra::video::splat::usd {

const UsdField* UsdSpec::first(std::string_view name) const {
    for (const UsdField& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

namespace {

UsdSpec& spec_at(UsdLayer& layer, std::string_view path) {
    auto it = layer.specs.find(path);
    if (it == layer.specs.end()) it = layer.specs.emplace(std::string(path), UsdSpec{}).first;
    return it->second;
}

}  // namespace

void set_spec_kind(UsdLayer& layer, std::string_view path, SpecKind kind) { spec_at(layer, path).kind = kind; }

void add_field(UsdLayer& layer, std::string_view path, std::string name, UsdValue value) {
    spec_at(layer, path).fields.push_back(UsdField{std::move(name), std::move(value)});
}

void merge_list_op_field(UsdLayer& layer, std::string_view path, std::string_view name, ListOp op) {
    UsdSpec& spec = spec_at(layer, path);
    for (UsdField& field : spec.fields) {
        auto* old = field.name == name ? std::get_if<ListOp>(&field.value) : nullptr;
        if (old == nullptr) continue;
        if (op.explicit_items) old->explicit_items = std::move(op.explicit_items);
        std::ranges::move(op.prepended, std::back_inserter(old->prepended));
        std::ranges::move(op.appended, std::back_inserter(old->appended));
        std::ranges::move(op.deleted, std::back_inserter(old->deleted));
        return;
    }
    spec.fields.push_back(UsdField{std::string(name), std::move(op)});
}

const UsdValue* attribute_default(const UsdLayer& layer, std::string_view prim_path, std::string_view name) {
    const auto it = layer.specs.find(fmt::format("{}.{}", prim_path, name));
    if (it == layer.specs.end()) return nullptr;
    const UsdField* field = it->second.first("default");
    return field != nullptr ? &field->value : nullptr;
}

bool path_at_or_under(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || path[root.size()] == '/' || path[root.size()] == '.';
}

void prune_undefined_prims(UsdLayer& layer) {
    std::vector<std::string> removed;
    for (const auto& [path, spec] : layer.specs) {
        const UsdField* active = spec.first("active");
        if (active != nullptr) {
            const bool* flag = std::get_if<bool>(&active->value);
            if (flag != nullptr && !*flag) {
                removed.push_back(path);
                continue;
            }
        }
        if (spec.kind != SpecKind::Prim || path == "/") continue;
        bool saw_over = false;
        std::optional<bool> defined;
        for (const UsdField& field : spec.fields) {
            if (field.name != "specifier") continue;
            std::int64_t value;
            if (const auto* i = std::get_if<std::int64_t>(&field.value)) {
                value = *i;
            } else if (const auto* b = std::get_if<bool>(&field.value)) {
                value = *b ? 1 : 0;
            } else {
                continue;
            }
            if (value == 1) {
                saw_over = true;
                continue;
            }
            defined = value == 0;
            break;
        }
        if (defined ? !*defined : saw_over) removed.push_back(path);
    }
    if (removed.empty()) return;
    std::erase_if(layer.specs, [&](const auto& entry) {
        return std::ranges::any_of(removed, [&](const std::string& root) { return root != "/" && path_at_or_under(entry.first, root); });
    });
}

// --- Errors ---

std::string UsdcError::text() const {
    switch (kind) {
        case UsdcErrorKind::BlockTruncated: return fmt::format("the {} block is truncated", what);
        case UsdcErrorKind::BlockTooLarge: return fmt::format("the {} block expands past the {} bytes this reader allows", what, limit);
        case UsdcErrorKind::BlockBadReference: return fmt::format("the {} block references data before its own start", what);
        case UsdcErrorKind::NotUsdc: return "not a USD crate file";
        case UsdcErrorKind::UnsupportedVersion: return fmt::format("unsupported crate version {}.{}.{}", version[0], version[1], version[2]);
        case UsdcErrorKind::Truncated: return fmt::format("the crate file is truncated at its {}", what);
        case UsdcErrorKind::MissingSection: return fmt::format("the crate file's {} section is missing", what);
        case UsdcErrorKind::Inconsistent: return fmt::format("the crate file's {} is not consistent with its own tables", what);
    }
    return {};
}

std::string usda_error_text(UsdaError error) {
    switch (error) {
        case UsdaError::NotUtf8: return "the layer is not valid UTF-8";
        case UsdaError::TooDeep: return "the layer nests more than 64 levels deep";
        case UsdaError::UnclosedPrim: return "a prim block is not closed";
        default: return "not a USD text layer";
    }
}

UsdError usd_error(UsdcError error) { return UsdError{UsdErrorKind::Usdc, error.text()}; }
UsdError usd_error(UsdaError error) { return UsdError{UsdErrorKind::Usda, usda_error_text(error)}; }
UsdError usd_error(UsdErrorKind kind, std::string message) { return UsdError{kind, std::move(message)}; }

// --- Compressed blocks ---

namespace {

UsdcError block_error(UsdcErrorKind kind, std::string_view name, std::uint64_t limit = 0) {
    return UsdcError{.kind = kind, .what = std::string(name), .limit = limit, .version = {}};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, UsdcError> decode_lz4_block(std::span<const std::uint8_t> in, std::uint64_t limit, std::string_view name) {
    std::vector<std::uint8_t> out;
    std::size_t p = 0;
    // Reads a length extension: bytes added while they are 255.
    auto extend = [&](std::uint64_t& length) {
        while (true) {
            if (p >= in.size()) return false;
            const std::uint8_t b = in[p++];
            length += b;
            if (b != 255) return true;
        }
    };
    while (p < in.size()) {
        const std::uint8_t token = in[p++];
        std::uint64_t literals = token >> 4;
        if (literals == 15 && !extend(literals)) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        if (literals > in.size() - p) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        if (literals > limit - out.size()) return std::unexpected(block_error(UsdcErrorKind::BlockTooLarge, name, limit));
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(p), in.begin() + static_cast<std::ptrdiff_t>(p + literals));
        p += literals;
        if (p == in.size()) break;
        if (in.size() - p < 2) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        const std::size_t offset = in[p] | (std::size_t{in[p + 1]} << 8);
        p += 2;
        std::uint64_t match = token & 15;
        if (match == 15 && !extend(match)) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        match += 4;
        if (offset == 0 || offset > out.size()) return std::unexpected(block_error(UsdcErrorKind::BlockBadReference, name));
        if (match > limit - out.size()) return std::unexpected(block_error(UsdcErrorKind::BlockTooLarge, name, limit));
        std::size_t from = out.size() - offset;
        for (std::uint64_t i = 0; i < match; ++i) out.push_back(out[from++]);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, UsdcError> decompress_chunked(std::span<const std::uint8_t> in, std::uint64_t limit, std::string_view name) {
    if (in.empty()) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
    const unsigned chunks = in[0];
    if (chunks == 0) return decode_lz4_block(in.subspan(1), limit, name);
    std::vector<std::uint8_t> out;
    std::size_t p = 1;
    for (unsigned i = 0; i < chunks; ++i) {
        if (in.size() - p < 4) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        const std::size_t size = in[p] | (std::size_t{in[p + 1]} << 8) | (std::size_t{in[p + 2]} << 16) | (std::size_t{in[p + 3]} << 24);
        p += 4;
        if (size > in.size() - p) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        auto block = decode_lz4_block(in.subspan(p, size), limit - std::min<std::uint64_t>(limit, out.size()), name);
        if (!block) return std::unexpected(block.error());
        out.insert(out.end(), block->begin(), block->end());
        p += size;
    }
    return out;
}

std::expected<std::vector<std::int64_t>, UsdcError> decode_compressed_ints(std::span<const std::uint8_t> in, std::uint64_t count, std::string_view name) {
    if (count == 0) return std::vector<std::int64_t>{};
    if (count > (std::uint64_t{1} << 60)) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
    const std::uint64_t codes = (count + 3) / 4;
    auto raw = decompress_chunked(in, 4 * count + codes + 68, name);
    if (!raw) return std::unexpected(raw.error());
    const std::vector<std::uint8_t>& b = *raw;
    if (b.size() < 4 + codes) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
    const std::int32_t common = static_cast<std::int32_t>(b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t p = 4 + static_cast<std::size_t>(codes);
    std::int64_t sum = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const unsigned code = (b[4 + k / 4] >> (2 * (k % 4))) & 3;
        const std::size_t width = code == 0 ? 0 : (std::size_t{1} << (code - 1));
        if (b.size() - p < width) return std::unexpected(block_error(UsdcErrorKind::BlockTruncated, name));
        std::int64_t diff = common;
        if (code == 1) diff = static_cast<std::int8_t>(b[p]);
        if (code == 2) diff = static_cast<std::int16_t>(b[p] | (b[p + 1] << 8));
        if (code == 3) diff = static_cast<std::int32_t>(b[p] | (std::uint32_t{b[p + 1]} << 8) | (std::uint32_t{b[p + 2]} << 16) | (std::uint32_t{b[p + 3]} << 24));
        p += width;
        sum += diff;
        out.push_back(sum);
    }
    return out;
}

// --- Reading one layer ---

std::optional<std::string> package_first_layer_name(std::span<const std::uint8_t> bytes) {
    return input::archive::zip_first_member_usd_name(bytes);
}

std::expected<UsdLayer, UsdError> read_usd_layer(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kCrate = "PXR-USDC";
    constexpr std::string_view kText = "#usda";
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 8));
    if (bytes.size() > 7 && head.starts_with(kCrate)) {
        UsdLayer layer;
        auto read = read_usdc_sections(bytes, layer);
        if (!read) return std::unexpected(usd_error(read.error()));
        flatten_variants(layer);
        return layer;
    }
    if (!head.starts_with(kText)) return std::unexpected(usd_error(UsdErrorKind::NotUsd, "not a USD layer"));
    auto layer = parse_usda_layer(bytes);
    if (!layer) return std::unexpected(usd_error(layer.error()));
    flatten_variants(*layer);
    return std::move(*layer);
}

void flatten_variants(UsdLayer& layer) {
    std::map<std::string, const VariantSelection*, std::less<>> selections;
    for (const auto& [path, spec] : layer.specs) {
        const UsdField* field = spec.first("variantSelection");
        if (field == nullptr) continue;
        if (const auto* pairs = std::get_if<VariantSelection>(&field->value)) selections.emplace(path, pairs);
    }
    auto trim_slash = [](std::string text) {
        if (text.ends_with('/')) text.pop_back();
        return text;
    };
    UsdLayer flat;
    std::vector<std::pair<std::string, UsdSpec*>> variant_specs;
    for (auto& [path, spec] : layer.specs) {
        if (path.find('{') == std::string::npos) {
            flat.specs.emplace(path, std::move(spec));
        } else {
            variant_specs.emplace_back(path, &spec);
        }
    }
    for (auto& [path, spec] : variant_specs) {
        std::string result;
        std::string_view rest = path;
        bool keep = true;
        while (keep) {
            const std::size_t open = rest.find('{');
            if (open == std::string_view::npos) break;
            const std::size_t close = rest.find('}', open);
            if (close == std::string_view::npos) {
                keep = false;
                break;
            }
            const std::string_view head = rest.substr(0, open);
            const std::string owner = trim_slash(result + std::string(head));
            const std::string alternative = trim_slash(path.substr(0, static_cast<std::size_t>(rest.data() - path.data()) + open));
            const std::string_view inside = rest.substr(open + 1, close - open - 1);
            const std::size_t eq = inside.find('=');
            if (eq == std::string_view::npos) {
                keep = false;
                break;
            }
            const std::string_view set = inside.substr(0, eq);
            const std::string_view choice = inside.substr(eq + 1);
            auto found = selections.find(owner);
            if (found == selections.end()) found = selections.find(alternative);
            if (found == selections.end()) {
                keep = false;
                break;
            }
            const auto pair = std::ranges::find_if(*found->second, [&](const auto& p) { return p.first == set; });
            if (pair == found->second->end() || pair->second != choice) {
                keep = false;
                break;
            }
            result = trim_slash(result + std::string(head));
            rest = rest.substr(close + 1);
        }
        if (!keep) continue;
        result += rest;
        if (result.empty()) result = "/";
        UsdSpec& target = flat.specs[result];
        if (target.kind == SpecKind::Undeclared) target.kind = spec->kind;
        std::ranges::move(spec->fields, std::back_inserter(target.fields));
    }
    layer = std::move(flat);
}

}  // namespace nuvra::video::splat::usd
