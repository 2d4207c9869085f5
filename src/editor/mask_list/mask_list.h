// Masks of local adjustments and depth areas: mask parts (radial, linear, luminance, colour,
// depth range, brush), brushes of painted strokes with an optional seed raster, their stored JSON
// form (stroke points as packed stroke paths), brush identity by content, the carry-over of masks
// and brushes when the picture is turned or mirrored, and the pruning of unused brushes.
// Values and pure functions; any thread. Readers log skipped elements at warning level under
// nuvra::editor::local.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "editor/mask_raster/mask_raster.h"

namespace nuvra::editor::mask_list {

using json::Conversion;
using json::Json;
using mask_raster::MaskRaster;
using Point = std::array<float, 2>;  // normalised picture coordinates, (0.5, 0.5) the centre

// --- Mask parts ---

enum class MaskCombine : std::uint8_t { Add, Subtract, Intersect };
enum class MaskKind : std::uint8_t { Radial, Linear, Luminance, Color, Depth, Brush };

struct ColorSample {
    Point at{};                   // the picked point
    std::array<float, 3> lab{};   // the colour picked there as L, a, b
    bool operator==(const ColorSample&) const = default;
};

struct RadialShape {
    Point center{0.5f, 0.5f};
    float rx = 0.3f;  // radii in picture heights
    float ry = 0.3f;
    float angle = 0;  // radians
    float feather = 0.5f;
    bool operator==(const RadialShape&) const = default;
};
struct LinearShape {
    Point from{0.5f, 0.0f};
    Point to{0.5f, 0.5f};
    bool operator==(const LinearShape&) const = default;
};
struct LuminanceShape {
    float lo = 0.6f;
    float hi = 1.0f;
    float smooth = 0.15f;
    bool operator==(const LuminanceShape&) const = default;
};
inline constexpr std::size_t kMostColorSamples = 4;
struct ColorShape {
    std::array<ColorSample, kMostColorSamples> samples{};
    std::uint8_t sample_count = 0;  // the used samples are the first ones
    float range = 0.5f;
    std::span<const ColorSample> used() const { return {samples.data(), sample_count}; }
    bool operator==(const ColorShape& other) const;  // the used samples and the range
};
struct DepthRangeShape {
    float far = 0.5f;
    float near = 1.0f;
    float smooth = 0.1f;
    bool operator==(const DepthRangeShape&) const = default;
};
struct BrushShape {
    std::uint64_t id = 0;  // the Brush whose strokes make the part
    bool operator==(const BrushShape&) const = default;
};

// In MaskKind order.
using MaskShape = std::variant<RadialShape, LinearShape, LuminanceShape, ColorShape, DepthRangeShape, BrushShape>;

struct MaskPart {
    MaskShape shape;  // the default part: a radial part with the radial defaults
    bool invert = false;
    MaskCombine combine = MaskCombine::Add;  // how the part joins the parts before it

    MaskKind kind() const { return static_cast<MaskKind>(shape.index()); }
    bool operator==(const MaskPart&) const = default;
};

// Six part slots of which the first `count` are used; the others hold the default part.
inline constexpr std::size_t kMostMaskParts = 6;
struct Mask {
    std::array<MaskPart, kMostMaskParts> parts{};
    std::uint8_t count = 0;

    std::span<const MaskPart> used() const { return {parts.data(), count}; }
    std::span<MaskPart> used() { return {parts.data(), count}; }
    // False, and nothing changes, when the mask already holds six parts.
    bool push(const MaskPart& part);
    bool operator==(const Mask& other) const;  // the used parts
};

// --- Brushes ---

struct BrushStroke {
    std::vector<Point> points;
    float size = 0.04f;  // radius in picture heights
    float feather = 0.5f;
    float flow = 1.0f;
    bool auto_mask = false;
    bool erase = false;
    bool operator==(const BrushStroke&) const = default;
};

struct Brush {
    std::uint64_t id = 0;  // hash_mask_strokes of the content; read back as stored
    std::vector<BrushStroke> strokes;
    std::optional<MaskRaster> seed;
    bool operator==(const Brush&) const = default;
};

// The brush id: FNV-1a 64 over each stroke (size, feather, flow bits; auto-mask + 2 × erase as a
// u32; the point count's low 32 bits; each point's x and y bits), then, with a seed, the bytes
// FF FF FF FF and the seed's hash; all little-endian.
std::uint64_t hash_mask_strokes(std::span<const BrushStroke> strokes, const std::optional<MaskRaster>& seed);

// --- Packed stroke paths ---

// The stored form of a polyline: a base64 string of zigzag varint steps on the 1/65536 grid, or,
// when any coordinate is off the grid (−0.0, infinite, NaN, not a multiple of 1/65536, or 256 and
// beyond in magnitude), a plain array of [x, y] numbers (a non-finite one as null).
Json pack_stroke_path(std::span<const Point> points);

// Either stored form back. Errors: "a packed stroke path is no base64", "... ends inside a step",
// "... holds an overlong step", "... leaves the grid's range", "... holds an x without its y", and
// "data did not match any variant of untagged enum Stored" for any other value.
Conversion<std::vector<Point>> unpack_stroke_path(const Json& value);

// --- JSON of parts and brushes ---

// {"kind": ..., the kind's keys, "combine": ..., "invert": ...}; every key of the kind is written.
Json serialize_mask_part(const MaskPart& part);
Json serialize_mask_parts(std::span<const MaskPart> parts);
Conversion<MaskPart> deserialize_mask_part(const Json& value);

// Walks a "parts" array: yields the parts that read, in order, and logs every element that does
// not ("editor: mask part {position} rejected ({error}); skipping"), positions counting all
// elements from 0. Never fails.
class MaskPartWalker {
public:
    explicit MaskPartWalker(const Json& parts) : parts_(parts) {}
    std::optional<MaskPart> next_readable_entry();

private:
    const Json& parts_;
    std::size_t position_ = 0;
};

// The mask of a "parts" array (which must be an array): the first six parts that read; later
// readable parts are dropped without a message, bad elements are still logged.
Mask read_mask_parts(const Json& parts);

// The id as sixteen lower-case hexadecimal digits ("00000000000000ff").
std::string serialize_brush_id(std::uint64_t id);
// A JSON string holding an unsigned hexadecimal number: digits and a–f in either case, one
// optional leading "+", at most 2^64 − 1.
Conversion<std::uint64_t> parse_brush_id(const Json& value);

// Fails only when a seed cannot be encoded (the PNG encoder's message).
Conversion<Json> serialize_brushes(std::span<const Brush> brushes);
// The brushes of a "brushes" array (else "invalid type: ..., expected a sequence"): each element
// an object or an array [id, strokes, seed]; one that does not read is logged
// ("editor: brush {position} rejected ({error}); skipping") and left out.
Conversion<std::vector<Brush>> deserialize_brushes(const Json& value);
// Null is no seed; a string is the base64 of a seed PNG (mask_raster::decode_seed_png).
Conversion<std::optional<MaskRaster>> read_mask_seed(const Json& value);

// The compact text of one part with its keys in the fixed order of the change keys ("kind", the
// shape's keys, "combine", "invert"); numbers in the shortest form of the 32-bit float, a
// non-finite one as null. Appended to `out`.
void append_part_key_text(std::string& out, const MaskPart& part);

// --- Turning and mirroring with the picture ---

// m0..m3: the 2 × 2 matrix [[m0, m1], [m2, m3]] acting about the picture centre; m4: the factor
// for lengths (radii, stroke sizes).
using GeometryMatrix = std::array<float, 5>;
using BrushIdMap = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (old id, new id)

// Every stroke point mapped about the centre, stroke sizes times m4, seeds resampled; each brush
// gets the id of its new content, and the map lists (old, new) per brush in order.
std::pair<std::vector<Brush>, BrushIdMap> transform_brushes(std::vector<Brush> brushes, const GeometryMatrix& m);

// Radial centres mapped, radii times m4, angles turned with the matrix; linear ends and colour
// sample positions mapped; brush parts take the new id of the first pair naming their old one.
void transform_mask_parts(Mask& mask, const GeometryMatrix& m, const BrushIdMap& ids);

// p' = M (p − c) + c with c = (0.5, 0.5).
Point map_about_centre(const GeometryMatrix& m, Point p);

// --- Pruning ---

// Appends the id of every brush part of the mask, in part order, repeats included.
void collect_brush_ids(const Mask& mask, std::vector<std::uint64_t>& ids);

// The brushes whose id is in `ids`, each id once (the first brush of an id wins), in list order;
// `extra`, when given, stands after the list under the same rule.
std::vector<Brush> retain_referenced_brushes(std::span<const std::uint64_t> ids, std::vector<Brush> brushes,
                                             std::optional<Brush> extra = std::nullopt);
// The same rule over a borrowed list: copies of the kept brushes.
std::vector<Brush> clone_referenced_brushes(std::span<const std::uint64_t> ids, std::span<const Brush> brushes);

}  // namespace nuvra::editor::mask_list
