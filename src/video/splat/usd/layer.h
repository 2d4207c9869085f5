// src/video/splat/usd/layer.h: the one in-memory form of a USD layer that the text reader fills,
// composition folds together and the splat extraction reads: an ordered map from path text to
// spec, each spec a kind and its fields strongest opinion first. Also the block decoders of the
// binary form and the errors of reading a USD scene. Pure data and functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nuvra::video::splat::usd {

enum class SpecKind : std::uint8_t { PseudoRoot = 0, Prim = 1, Attribute = 2, Relationship = 3, Other = 4, Undeclared = 255 };

struct ArcItem {
    std::string asset;  // as authored, possibly with a "[member]"; empty inside one layer stack
    std::string prim;   // target prim path; empty when none is named
    bool operator==(const ArcItem&) const = default;
};

struct ListOp {
    std::optional<std::vector<ArcItem>> explicit_items;
    std::vector<ArcItem> prepended;
    std::vector<ArcItem> appended;
    std::vector<ArcItem> deleted;
};

struct Unsupported {};
using VariantSelection = std::vector<std::pair<std::string, std::string>>;

struct TokenText { std::string text; };
struct StringText { std::string text; };
struct TokenArray { std::vector<std::string> items; };
struct StringArray { std::vector<std::string> items; };
using Float3Array = std::vector<std::array<float, 3>>;
using QuatArray = std::vector<std::array<float, 4>>;  // (real, i, j, k)

// Value kinds in the order of their numbers (0 Bool ... 14 Unsupported).
using UsdValue = std::variant<bool, std::int64_t, double, TokenText, StringText, TokenArray, std::vector<float>, Float3Array,
                              QuatArray, std::shared_ptr<const std::array<double, 16>>, std::array<double, 3>, VariantSelection,
                              StringArray, ListOp, Unsupported>;

struct UsdField {
    std::string name;
    UsdValue value;
};

struct UsdSpec {
    std::vector<UsdField> fields;  // the first of a name is the strongest opinion
    SpecKind kind = SpecKind::Undeclared;
    const UsdField* first(std::string_view name) const;
};

// Keys ordered by plain byte comparison of the path texts.
using SpecMap = std::map<std::string, UsdSpec, std::less<>>;
struct UsdLayer {
    SpecMap specs;
};

void set_spec_kind(UsdLayer& layer, std::string_view path, SpecKind kind);
void add_field(UsdLayer& layer, std::string_view path, std::string name, UsdValue value);
// Folds a list edit into the first field of that name holding one, or appends it.
void merge_list_op_field(UsdLayer& layer, std::string_view path, std::string_view name, ListOp op);

// The first "default" of the spec at prim path "." name, or none.
const UsdValue* attribute_default(const UsdLayer& layer, std::string_view prim_path, std::string_view name);
// Removes inactive specs and prims that are not defined ("class", only "over"), with everything under them.
void prune_undefined_prims(UsdLayer& layer);
// True when `path` equals `root` or lies under it ("/" or "." after it); everything lies under "/".
bool path_at_or_under(std::string_view path, std::string_view root);

// --- Errors ---

enum class UsdcErrorKind : std::uint8_t { BlockTruncated, BlockTooLarge, BlockBadReference, NotUsdc, UnsupportedVersion, Truncated, MissingSection, Inconsistent };
struct UsdcError {
    UsdcErrorKind kind = UsdcErrorKind::NotUsdc;
    std::string what;
    std::uint64_t limit = 0;
    std::array<std::uint8_t, 3> version{};
    std::string text() const;
};

enum class UsdaError : std::uint8_t { NotUsda = 0, NotUtf8 = 1, TooDeep = 2, UnclosedPrim = 3 };
std::string usda_error_text(UsdaError error);

enum class UsdErrorKind : std::uint8_t { NotUsd, Usdc, Usda, Package, NoLayerInPackage, NoSplatPrim, NoPositions, TooManyPrimitives };
struct UsdError {
    UsdErrorKind kind = UsdErrorKind::NotUsd;
    std::string message;
    const std::string& text() const { return message; }
};
UsdError usd_error(UsdcError error);
UsdError usd_error(UsdaError error);
UsdError usd_error(UsdErrorKind kind, std::string message);

// --- Compressed blocks of the binary form ---

// The LZ4 block format, producing at most `limit` bytes.
std::expected<std::vector<std::uint8_t>, UsdcError> decode_lz4_block(std::span<const std::uint8_t> input, std::uint64_t limit, std::string_view name);
// A chunk count, then one block filling the rest (count 0) or that many sized blocks.
std::expected<std::vector<std::uint8_t>, UsdcError> decompress_chunked(std::span<const std::uint8_t> input, std::uint64_t limit, std::string_view name);
// `count` integers of the delta coding (common value, 2-bit codes, 8/16/32-bit differences).
std::expected<std::vector<std::int64_t>, UsdcError> decode_compressed_ints(std::span<const std::uint8_t> input, std::uint64_t count, std::string_view name);

// --- Reading one layer ---

// A text layer ("#usda") into a new layer, or its error. Variants are not flattened yet.
std::expected<UsdLayer, UsdaError> parse_usda_layer(std::span<const std::uint8_t> bytes);
// One layer from a file's or package member's content, its variants flattened.
std::expected<UsdLayer, UsdError> read_usd_layer(std::span<const std::uint8_t> bytes);
void flatten_variants(UsdLayer& layer);
// The lower-cased first member name of a zip package whose first member is a layer.
std::optional<std::string> package_first_layer_name(std::span<const std::uint8_t> bytes);

}  // namespace nuvra::video::splat::usd
