// The PLY header (the typed element and property declarations before the body), the scalar types
// and how one stored value becomes a float, property lookups and where each element's rows lie
// in a binary body. Used by the PLY reader and its tests. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "video/splat/ply/ply.h"

namespace nuvra::video::splat::ply {

enum class PlyFormat : std::uint8_t { BinaryLittleEndian, BinaryBigEndian, Ascii };

enum class PlyScalarType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

constexpr std::size_t ply_type_size(PlyScalarType type) {
    constexpr std::size_t sizes[] = {1, 1, 2, 2, 4, 4, 4, 8};
    return sizes[static_cast<int>(type)];
}

struct PlyProperty {
    std::string name;
    PlyScalarType type = PlyScalarType::Float32;
};

struct PlyElement {
    std::string name;
    std::vector<PlyProperty> properties;  // header order
    std::uint64_t rows = 0;                // as declared
};

struct PlyHeader {
    PlyFormat format = PlyFormat::BinaryLittleEndian;
    std::vector<PlyElement> elements;
    std::vector<std::string> comments;
    std::size_t body_offset = 0;  // where the body begins, at most the file length
};

// The header of a whole file; nothing of the body is read. The "end_header" mark must lie within
// the first 64 KiB.
PlyResult<PlyHeader> parse_ply_header(std::span<const std::uint8_t> file);

// The type of the five- to seven-letter names and "int"; none for anything else.
std::optional<PlyScalarType> ply_type_from_name(std::string_view name);

// The stored value at the start of `bytes` as a float (a double narrowed). The caller guarantees
// the bytes hold the value.
float read_ply_scalar(PlyScalarType type, const std::uint8_t* bytes, bool is_big_endian);

// The first property named exactly `name`, else (for names longer than one character) the first
// whose name ends with "_" + name.
std::optional<std::size_t> find_ply_property(std::span<const PlyProperty> properties, std::string_view name);

struct PlyPropertyOffset {
    std::uint64_t offset = 0;  // inside a row; the row stride when absent
    std::optional<PlyScalarType> type;  // none: no property of that exact name
};
PlyPropertyOffset ply_property_offset(std::span<const PlyProperty> properties, std::string_view name);

std::uint64_t ply_row_stride(std::span<const PlyProperty> properties);

// Byte offset from the start of the body at which the named element's rows begin (after all
// elements when it is not found), or ElementTooLarge for the element whose size overflows.
PlyResult<std::uint64_t> ply_element_offset(std::span<const PlyElement> elements, std::string_view name);

// True when stride × rows does not overflow and offset + that lies within the body.
bool ply_element_fits(std::span<const PlyProperty> properties, std::uint64_t rows, std::uint64_t body_length,
                      std::uint64_t offset);

// The "f_rest_0", "f_rest_1", ... properties in index order, up to the first one not found.
std::vector<std::size_t> find_f_rest_columns(std::span<const PlyProperty> properties);

}  // namespace nuvra::video::splat::ply
