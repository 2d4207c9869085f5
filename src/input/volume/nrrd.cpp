#include "input/volume/nrrd.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "input/volume/data_file.h"
#include "input/volume/formats.h"
#include "input/volume/metaimage.h"
#include "input/volume/nifti.h"
#include "input/volume/raw.h"
#include "logging/logging.h"

namespace nuvra::input::volume {
namespace {

constexpr const char* kLogTarget = "nuvra::input::volume::nrrd";
constexpr std::string_view kFormat = "NRRD";

VolumeError not_readable(std::string_view reason) { return not_readable_error(kFormat, reason); }
VolumeError unsupported(std::string_view what) {
    return {VolumeError::Kind::UnsupportedSampleType,
            "the NRRD file stores its voxels as " + std::string(what) + ", which is not read"};
}

bool is_blank(char c) { return ascii::is_space(c); }

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

template <typename T>
std::optional<T> decimal(std::string_view text, bool allow_minus) {
    text = ascii::trim(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    else if (!text.empty() && text[0] == '-' && !allow_minus) return std::nullopt;
    if (text.empty() || text[0] == '+' || (text[0] == '-' && text.size() == 1)) return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> real(std::string_view text) {
    const std::string piece(ascii::trim(text));
    if (piece.empty()) return std::nullopt;
    char* stop = nullptr;
    const double v = std::strtod(piece.c_str(), &stop);
    if (stop != piece.c_str() + piece.size()) return std::nullopt;
    return v;
}

std::optional<SampleType> nrrd_type(std::string_view v) {
    struct Name { std::string_view name; SampleType type; };
    static constexpr Name kNames[] = {
        {"uchar", SampleType::U8}, {"uint8", SampleType::U8}, {"uint8_t", SampleType::U8},
        {"unsigned char", SampleType::U8}, {"int8", SampleType::I8}, {"int8_t", SampleType::I8},
        {"signed char", SampleType::I8}, {"ushort", SampleType::U16}, {"uint16", SampleType::U16},
        {"uint16_t", SampleType::U16}, {"unsigned short", SampleType::U16}, {"unsigned short int", SampleType::U16},
        {"short", SampleType::I16}, {"int16", SampleType::I16}, {"int16_t", SampleType::I16},
        {"short int", SampleType::I16}, {"signed short", SampleType::I16}, {"signed short int", SampleType::I16},
        {"uint", SampleType::U32}, {"uint32", SampleType::U32}, {"uint32_t", SampleType::U32},
        {"unsigned int", SampleType::U32}, {"int", SampleType::I32}, {"int32", SampleType::I32},
        {"int32_t", SampleType::I32}, {"signed int", SampleType::I32}, {"uint64", SampleType::U64},
        {"uint64_t", SampleType::U64}, {"ulonglong", SampleType::U64}, {"unsigned long long", SampleType::U64},
        {"unsigned long long int", SampleType::U64}, {"int64", SampleType::I64}, {"int64_t", SampleType::I64},
        {"longlong", SampleType::I64}, {"long long", SampleType::I64}, {"long long int", SampleType::I64},
        {"signed long long", SampleType::I64}, {"signed long long int", SampleType::I64},
        {"float", SampleType::F32}, {"double", SampleType::F64},
    };
    for (const auto& n : kNames)
        if (ascii::iequals(n.name, v)) return n.type;
    return std::nullopt;
}

enum class Encoding : std::uint8_t { Raw, Gzip, Text };

std::optional<Encoding> nrrd_encoding(std::string_view v) {
    const auto is = [&](std::string_view name) { return ascii::iequals(v, name); };
    if (is("raw")) return Encoding::Raw;
    if (is("gzip") || is("gz")) return Encoding::Gzip;
    if (is("txt") || is("text") || is("ascii")) return Encoding::Text;
    return std::nullopt;
}

// "(x,y,z)" with as many components as the space has dimensions (1 to 4); the fourth is ignored.
std::optional<std::array<double, 3>> vector_of(std::string_view text, std::uint64_t space_dimension) {
    text = ascii::trim(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::array<double, 3> out{};
    std::uint64_t count = 0;
    while (true) {
        const auto comma = text.find(',');
        auto v = real(text.substr(0, comma));
        if (!v) return std::nullopt;
        if (count < 3) out[count] = *v;
        ++count;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (space_dimension < 1 || space_dimension > 4 || count != space_dimension) return std::nullopt;
    return out;
}

struct Fields {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string* find(std::string_view key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return &v;
        return nullptr;
    }
    const std::string* find(std::string_view key, std::string_view other) const {
        const std::string* v = find(key);
        return v ? v : find(other);
    }
};

// The header's fields and where its data begins.
std::expected<std::pair<Fields, std::size_t>, VolumeError> read_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 7 || std::memcmp(bytes.data(), "NRRD000", 7) != 0) return std::unexpected(not_readable("no NRRD magic"));
    Fields fields;
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        const auto* nl = std::find(bytes.data() + pos, bytes.data() + bytes.size(), std::uint8_t{'\n'});
        if (nl == bytes.data() + bytes.size()) return std::unexpected(not_readable("the header does not end"));
        std::string_view line(reinterpret_cast<const char*>(bytes.data() + pos), std::size_t(nl - (bytes.data() + pos)));
        pos = std::size_t(nl - bytes.data()) + 1;
        if (!utf8::is_valid(line)) return std::unexpected(not_readable("a header line that is not text"));
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
        } else if (line.empty()) {
            return std::pair{std::move(fields), pos};
        } else if (line[0] != '#' && line.find(":=") == std::string_view::npos) {
            if (const auto colon = line.find(": "); colon != std::string_view::npos)
                fields.pairs.emplace_back(ascii::to_lower(ascii::trim(line.substr(0, colon))),
                                          std::string(ascii::trim(line.substr(colon + 2))));
            if (pos == bytes.size()) return std::pair{std::move(fields), pos};
        }
    }
}

std::span<const std::uint8_t> skip_lines(std::span<const std::uint8_t> data, std::uint64_t lines) {
    for (std::uint64_t i = 0; i < lines && !data.empty(); ++i) {
        const auto nl = std::find(data.begin(), data.end(), std::uint8_t{'\n'});
        data = nl == data.end() ? data.subspan(data.size()) : data.subspan(std::size_t(nl - data.begin()) + 1);
    }
    return data;
}

}  // namespace

std::expected<Volume, VolumeError> read_nrrd(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    auto header = read_header(bytes);
    if (!header) return std::unexpected(header.error());
    const Fields& fields = header->first;

    const std::string* dimension_text = fields.find("dimension");
    const auto dimension = dimension_text ? decimal<std::uint64_t>(*dimension_text, false) : std::nullopt;
    if (!dimension) return std::unexpected(not_readable("no dimension"));
    const std::string* sizes_text = fields.find("sizes");
    if (!sizes_text) return std::unexpected(not_readable("no sizes"));
    std::vector<std::uint64_t> sizes;
    for (auto piece : words(*sizes_text)) {
        auto v = decimal<std::uint64_t>(piece, false);
        if (!v) return std::unexpected(not_readable("unreadable sizes"));
        sizes.push_back(*v);
    }
    if (sizes.size() != *dimension || std::ranges::find(sizes, 0u) != sizes.end())
        return std::unexpected(not_readable("the sizes do not match the dimension"));
    const std::string* type_text = fields.find("type");
    if (!type_text) return std::unexpected(not_readable("no type"));
    const auto type = nrrd_type(*type_text);
    if (!type) return std::unexpected(unsupported(*type_text));
    const std::string* encoding_text = fields.find("encoding");
    if (!encoding_text) return std::unexpected(not_readable("no encoding"));
    const auto encoding = nrrd_encoding(*encoding_text);
    if (!encoding) return std::unexpected(unsupported(*encoding_text + " encoding"));

    const std::string* endian = fields.find("endian");
    const bool big_endian = endian && ascii::iequals(*endian, "big");
    const std::string* space_dimension_text = fields.find("space dimension");
    const std::uint64_t space_dimension =
        (space_dimension_text ? decimal<std::uint64_t>(*space_dimension_text, false) : std::nullopt).value_or(3);

    // Per axis: its direction vector, or none for an axis without direction.
    std::optional<std::vector<std::optional<std::array<double, 3>>>> directions;
    if (const std::string* text = fields.find("space directions")) {
        directions.emplace();
        for (auto piece : words(*text)) {
            if (ascii::iequals(piece, "none")) {
                directions->emplace_back();
            } else if (auto v = vector_of(piece, space_dimension)) {
                directions->emplace_back(*v);
            } else {
                NUVRA_LOG_WARN(kLogTarget, "nrrd: the space directions do not read; the grid is laid out by its spacings");
                directions.reset();
                break;
            }
        }
    }
    std::vector<std::uint64_t> spatial;
    if (directions) {
        for (std::uint64_t a = 0; a < *dimension && a < directions->size(); ++a)
            if ((*directions)[a]) spatial.push_back(a);
    } else if (const std::string* kinds_text = fields.find("kinds")) {
        const auto kinds = words(*kinds_text);
        for (std::uint64_t a = 0; a < *dimension && a < kinds.size(); ++a)
            if (ascii::iequals(kinds[a], "domain") || ascii::iequals(kinds[a], "space")) spatial.push_back(a);
    } else {
        for (std::uint64_t a = 0; a < std::min<std::uint64_t>(*dimension, 3); ++a) spatial.push_back(a);
    }
    if (spatial.empty() || spatial.size() > 3) return std::unexpected(not_readable("not a grid of up to three spatial axes"));

    std::vector<std::uint64_t> strides(sizes.size());
    std::uint64_t count = 1;
    for (std::size_t a = 0; a < sizes.size(); ++a) {
        strides[a] = count;
        if (__builtin_mul_overflow(count, sizes[a], &count)) return std::unexpected(not_readable("axis sizes no file can hold"));
    }
    std::uint64_t grid_bytes = 0;
    if (__builtin_mul_overflow(count, sample_size(*type), &grid_bytes))
        return std::unexpected(not_readable("axis sizes no file can hold"));

    std::array<std::uint32_t, 3> grid{1, 1, 1};
    std::array<std::uint64_t, 3> grid_strides{0, 0, 0};
    for (std::size_t k = 0; k < spatial.size(); ++k) {
        if (sizes[spatial[k]] > 0xFFFFFFFFull) return std::unexpected(not_readable("an axis too long"));
        grid[k] = static_cast<std::uint32_t>(sizes[spatial[k]]);
        grid_strides[k] = strides[spatial[k]];
    }

    double sx = 1, sy = 1;
    if (const std::string* space = fields.find("space")) {
        const auto is = [&](std::string_view name) { return ascii::iequals(*space, name); };
        if (is("RAS") || is("right-anterior-superior") || is("right-anterior-superior-time")) sx = sy = -1;
        else if (is("LAS") || is("left-anterior-superior") || is("left-anterior-superior-time")) sy = -1;
    }
    std::array<std::array<double, 3>, 3> steps{};
    if (directions) {
        for (std::size_t k = 0; k < spatial.size(); ++k) {
            const auto& v = *(*directions)[spatial[k]];
            steps[k] = {v[0] * sx, v[1] * sy, v[2]};
        }
    } else {
        std::vector<std::string_view> spacings;
        if (const std::string* text = fields.find("spacings")) spacings = words(*text);
        for (std::size_t k = 0; k < spatial.size(); ++k) {
            double s = 1.0;
            if (spatial[k] < spacings.size()) {
                const double v = real(spacings[spatial[k]]).value_or(std::nan(""));
                if (std::isfinite(v) && v != 0) s = std::abs(v);
            }
            steps[k][k] = s;
        }
    }
    steps = complete_axes(steps, static_cast<int>(spatial.size()));
    std::array<double, 3> origin{};
    if (const std::string* text = fields.find("space origin")) {
        if (auto v = vector_of(*text, space_dimension)) origin = {(*v)[0] * sx, (*v)[1] * sy, (*v)[2]};
        else NUVRA_LOG_WARN(kLogTarget, "nrrd: the space origin does not read; the grid starts at zero");
    }
    std::array<double, 16> matrix{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t c = 0; c < 3; ++c) matrix[4 * k + c] = steps[k][c];
    for (std::size_t c = 0; c < 3; ++c) matrix[12 + c] = origin[c];
    matrix[15] = 1;

    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> data = bytes.subspan(header->second);
    if (const std::string* file = fields.find("data file", "datafile")) {
        if (file->starts_with("LIST") || words(*file).size() >= 2) return std::unexpected(unsupported("a data file split into pieces"));
        auto read = read_data_file_beside(path, *file);
        if (!read) return std::unexpected(read.error());
        owned = std::move(*read);
        data = owned;
    }
    if (const std::string* text = fields.find("line skip", "lineskip"))
        data = skip_lines(data, decimal<std::uint64_t>(*text, false).value_or(0));
    const std::string* byte_skip_text = fields.find("byte skip", "byteskip");
    const std::int64_t byte_skip = byte_skip_text ? decimal<std::int64_t>(*byte_skip_text, true).value_or(0) : 0;
    if (*encoding == Encoding::Gzip) {
        // Bounded by what the reader can use: a grid within the budget, and the bytes skipped.
        if (auto ok = check_grid(grid[0], grid[1], grid[2]); !ok) return std::unexpected(ok.error());
        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        if (byte_skip >= 0 && __builtin_add_overflow(grid_bytes, std::uint64_t(byte_skip), &limit))
            limit = std::numeric_limits<std::uint64_t>::max();
        auto inflated = read_volume_data(data, limit);
        if (!inflated) return std::unexpected(inflated.error());
        owned = std::move(*inflated);
        data = owned;
    }
    if (byte_skip < 0) {
        if (data.size() > grid_bytes) data = data.subspan(data.size() - grid_bytes);
    } else {
        data = data.subspan(std::min<std::uint64_t>(std::uint64_t(byte_skip), data.size()));
    }

    SampleLayout layout;
    layout.stride_x = grid_strides[0];
    layout.stride_y = grid_strides[1];
    layout.stride_z = grid_strides[2];
    layout.time_points = 1;
    layout.time_stride = 0;
    layout.sample_type = *type;
    layout.byte_swap = big_endian;
    if (*encoding == Encoding::Text) {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (!utf8::is_valid(text)) return std::unexpected(not_readable("text voxels that are not text"));
        std::vector<double> values;
        for (auto piece : words(text)) {
            auto v = real(piece);
            if (!v) return std::unexpected(not_readable("unreadable text voxels"));
            values.push_back(*v);
        }
        std::vector<std::uint8_t> converted(values.size() * sizeof(double));
        // An empty vector may hand out a null pointer, which memcpy must not get even for no bytes.
        if (!values.empty()) std::memcpy(converted.data(), values.data(), converted.size());
        owned = std::move(converted);
        data = owned;
        layout.sample_type = SampleType::F64;
        layout.byte_swap = false;
    }
    return volume_time_series(kFormat, grid, layout, data, 1.0, 0.0, matrix);
}

std::expected<Volume, VolumeError> open_nrrd(const std::filesystem::path& path) {
    const auto format = volume_format_of_path(path);
    if (!format) return std::unexpected(not_readable_error("volume", "not a volume file"));
    auto bytes = archive::read_file_bytes(path);
    if (!bytes)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: " + bytes.error().text()});
    switch (*format) {
        case VolumeFormat::Nifti: return read_voxel_block(*bytes);
        case VolumeFormat::Nrrd: return read_nrrd(path, *bytes);
        case VolumeFormat::MetaImage: return read_metaimage(path, *bytes);
        case VolumeFormat::RawVolume: return read_raw_volume(path, *bytes);
    }
    return std::unexpected(not_readable_error("volume", "not a volume file"));
}

}  // namespace nuvra::input::volume
