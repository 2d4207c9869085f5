#include "video/splat/ply/header.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "core/utf8.h"

namespace nuvra::video::splat::ply {
namespace {

constexpr std::size_t kHeaderWindow = 65'536;
constexpr std::string_view kEndHeader = "end_header";

PlyError error(PlyErrorKind kind, std::string message) { return PlyError{kind, std::move(message)}; }

// The words of a line, split at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < line.size()) {
        const std::size_t at = i;
        const char32_t c = utf8::next_code_point(line, i);
        if (utf8::is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

// An unsigned 64-bit decimal count with an optional leading "+".
std::optional<std::uint64_t> parse_count(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Applies one header line; an error ends the header.
std::optional<PlyError> read_line(std::string_view line, PlyHeader& header) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) return std::nullopt;
    const std::string_view keyword = words[0];
    if (keyword == "format") {
        const std::string_view format = words.size() > 1 ? words[1] : std::string_view{};
        if (format == "ascii") header.format = PlyFormat::Ascii;
        else if (format == "binary_big_endian") header.format = PlyFormat::BinaryBigEndian;
        else if (format == "binary_little_endian") header.format = PlyFormat::BinaryLittleEndian;
        else return error(PlyErrorKind::UnsupportedFormat, fmt::format("unsupported PLY format: {}", format));
    } else if (keyword == "comment") {
        header.comments.emplace_back(utf8::trim(line.substr(keyword.size())));
    } else if (keyword == "element") {
        const auto rows = words.size() > 2 ? parse_count(words[2]) : std::nullopt;
        if (!rows) return error(PlyErrorKind::MalformedHeaderLine, fmt::format("malformed PLY header line: {}", line));
        header.elements.push_back(PlyElement{std::string(words[1]), {}, *rows});
    } else if (keyword == "property") {
        if (header.elements.empty())
            return error(PlyErrorKind::MalformedHeaderLine, fmt::format("malformed PLY header line: {}", line));
        const std::string_view type_name = words.size() > 1 ? words[1] : std::string_view{};
        if (type_name == "list")
            return error(PlyErrorKind::ListProperty,
                         fmt::format("PLY element {} uses a list property, which this reader cannot stride over",
                                     header.elements.back().name));
        std::optional<PlyScalarType> type;
        if (type_name == "char" || type_name == "int8") type = PlyScalarType::Int8;
        else if (type_name == "uint") type = PlyScalarType::UInt32;
        else type = ply_type_from_name(type_name);
        if (!type) return error(PlyErrorKind::UnknownPropertyType, fmt::format("unknown PLY property type: {}", type_name));
        if (words.size() < 3)
            return error(PlyErrorKind::MalformedHeaderLine, fmt::format("malformed PLY header line: {}", line));
        header.elements.back().properties.push_back(PlyProperty{std::string(words[2]), *type});
    }
    return std::nullopt;  // "ply", "obj_info" and anything unknown are skipped
}

}  // namespace

PlyResult<PlyHeader> parse_ply_header(std::span<const std::uint8_t> file) {
    if (file.size() < 3 || std::memcmp(file.data(), "ply", 3) != 0)
        return std::unexpected(error(PlyErrorKind::NotPly, "not a PLY file"));
    const std::string_view window(reinterpret_cast<const char*>(file.data()), std::min(file.size(), kHeaderWindow));
    const std::size_t mark = window.find(kEndHeader);
    if (mark == std::string_view::npos)
        return std::unexpected(error(PlyErrorKind::NoEndHeader, "PLY header has no end_header line"));

    PlyHeader header;
    const auto* bytes = reinterpret_cast<const char*>(file.data());
    const void* line_feed = std::memchr(bytes + mark + kEndHeader.size(), '\n', file.size() - mark - kEndHeader.size());
    header.body_offset = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes) + 1 : file.size();

    const std::string text = utf8::sanitize(std::string_view(bytes, mark));
    std::string_view rest(text);
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto failure = read_line(utf8::trim(line), header)) return std::unexpected(std::move(*failure));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return header;
}

std::optional<PlyScalarType> ply_type_from_name(std::string_view name) {
    struct Name {
        std::string_view text;
        PlyScalarType type;
    };
    static constexpr Name kNames[] = {
        {"uchar", PlyScalarType::UInt8},    {"uint8", PlyScalarType::UInt8},     {"short", PlyScalarType::Int16},
        {"int16", PlyScalarType::Int16},    {"ushort", PlyScalarType::UInt16},   {"uint16", PlyScalarType::UInt16},
        {"int", PlyScalarType::Int32},      {"int32", PlyScalarType::Int32},     {"uint32", PlyScalarType::UInt32},
        {"float", PlyScalarType::Float32},  {"float32", PlyScalarType::Float32}, {"double", PlyScalarType::Float64},
        {"float64", PlyScalarType::Float64},
    };
    for (const Name& n : kNames)
        if (n.text == name) return n.type;
    return std::nullopt;
}

float read_ply_scalar(PlyScalarType type, const std::uint8_t* bytes, bool is_big_endian) {
    const std::span<const std::uint8_t> b(bytes, ply_type_size(type));
    auto load = [&](std::size_t width) { return is_big_endian ? bytes::load_be(b, 0, width) : bytes::load_le(b, 0, width); };
    switch (type) {
    case PlyScalarType::Int8: return static_cast<float>(static_cast<std::int8_t>(bytes[0]));
    case PlyScalarType::UInt8: return static_cast<float>(bytes[0]);
    case PlyScalarType::Int16: return static_cast<float>(static_cast<std::int16_t>(load(2)));
    case PlyScalarType::UInt16: return static_cast<float>(static_cast<std::uint16_t>(load(2)));
    case PlyScalarType::Int32: return static_cast<float>(static_cast<std::int32_t>(load(4)));
    case PlyScalarType::UInt32: return static_cast<float>(static_cast<std::uint32_t>(load(4)));
    case PlyScalarType::Float32: return std::bit_cast<float>(static_cast<std::uint32_t>(load(4)));
    case PlyScalarType::Float64: return static_cast<float>(std::bit_cast<double>(load(8)));
    }
    return 0.0f;
}

std::optional<std::size_t> find_ply_property(std::span<const PlyProperty> properties, std::string_view name) {
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name == name) return i;
    if (name.size() <= 1) return std::nullopt;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const std::string& p = properties[i].name;
        if (p.size() > name.size() && p.ends_with(name) && p[p.size() - name.size() - 1] == '_') return i;
    }
    return std::nullopt;
}

PlyPropertyOffset ply_property_offset(std::span<const PlyProperty> properties, std::string_view name) {
    std::uint64_t offset = 0;
    for (const PlyProperty& p : properties) {
        if (p.name == name) return {offset, p.type};
        offset += ply_type_size(p.type);
    }
    return {offset, std::nullopt};
}

std::uint64_t ply_row_stride(std::span<const PlyProperty> properties) {
    std::uint64_t stride = 0;
    for (const PlyProperty& p : properties) stride += ply_type_size(p.type);
    return stride;
}

PlyResult<std::uint64_t> ply_element_offset(std::span<const PlyElement> elements, std::string_view name) {
    std::uint64_t offset = 0;
    for (const PlyElement& element : elements) {
        if (element.name == name) return offset;
        const std::uint64_t stride = ply_row_stride(element.properties);
        const bool overflows = stride != 0 && element.rows > std::numeric_limits<std::uint64_t>::max() / stride;
        const std::uint64_t size = overflows ? 0 : stride * element.rows;
        if (overflows || offset > std::numeric_limits<std::uint64_t>::max() - size)
            return std::unexpected(error(PlyErrorKind::ElementTooLarge,
                                         fmt::format("PLY element {} declares {} rows, more than any file can hold",
                                                     element.name, element.rows)));
        offset += size;
    }
    return offset;
}

bool ply_element_fits(std::span<const PlyProperty> properties, std::uint64_t rows, std::uint64_t body_length,
                      std::uint64_t offset) {
    const std::uint64_t stride = ply_row_stride(properties);
    if (stride != 0 && rows > std::numeric_limits<std::uint64_t>::max() / stride) return false;
    const std::uint64_t size = stride * rows;
    return offset <= body_length && size <= body_length - offset;
}

std::vector<std::size_t> find_f_rest_columns(std::span<const PlyProperty> properties) {
    std::vector<std::size_t> columns;
    for (std::size_t i = 0;; ++i) {
        const auto found = find_ply_property(properties, fmt::format("f_rest_{}", i));
        if (!found) break;
        columns.push_back(*found);
    }
    return columns;
}

}  // namespace nuvra::video::splat::ply
