#include "input/volume/metaimage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/volume/data_file.h"

namespace nuvra::input::volume {
namespace {

constexpr std::string_view kFormat = "MetaImage";

VolumeError not_readable(std::string_view reason) { return not_readable_error(kFormat, reason); }
VolumeError unsupported(std::string_view what) {
    return {VolumeError::Kind::UnsupportedSampleType,
            "the MetaImage file stores its voxels as " + std::string(what) + ", which is not read"};
}

struct Header {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string* find(std::string_view key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return &v;
        return nullptr;
    }
    std::optional<std::vector<double>> numbers(std::string_view key) const {
        const std::string* v = find(key);
        if (!v) return std::nullopt;
        std::vector<double> out;
        std::string_view rest = *v;
        while (true) {
            const auto start = rest.find_first_not_of(" \t\r\n\f\v");
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const auto end = std::min(rest.find_first_of(" \t\r\n\f\v"), rest.size());
            const std::string piece(rest.substr(0, end));
            char* stop = nullptr;
            const double d = std::strtod(piece.c_str(), &stop);
            if (stop != piece.c_str() + piece.size()) return std::nullopt;
            out.push_back(d);
            rest.remove_prefix(end);
        }
        return out;
    }
    bool truth(std::string_view key) const {
        const std::string* v = find(key);
        return v && ascii::iequals(*v, "true");
    }
    std::optional<std::uint64_t> unsigned_value(std::string_view key) const {
        const std::string* v = find(key);
        if (!v) return std::nullopt;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
        return n;
    }
};

std::optional<SampleType> element_type(std::string_view v) {
    if (v == "MET_UCHAR") return SampleType::U8;
    if (v == "MET_CHAR") return SampleType::I8;
    if (v == "MET_USHORT") return SampleType::U16;
    if (v == "MET_SHORT") return SampleType::I16;
    if (v == "MET_UINT" || v == "MET_ULONG") return SampleType::U32;
    if (v == "MET_INT" || v == "MET_LONG") return SampleType::I32;
    if (v == "MET_ULONG_LONG") return SampleType::U64;
    if (v == "MET_LONG_LONG") return SampleType::I64;
    if (v == "MET_FLOAT") return SampleType::F32;
    if (v == "MET_DOUBLE") return SampleType::F64;
    return std::nullopt;
}

// One zlib stream inflated to at most `limit` bytes.
std::expected<std::vector<std::uint8_t>, VolumeError> inflate_zlib(std::span<const std::uint8_t> in, std::uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: zlib set-up failed"});
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(32768);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
    int rc = Z_OK;
    while (out.size() < limit) {
        const std::uint64_t room = std::min<std::uint64_t>(chunk.size(), limit - out.size());
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (room - z.avail_out));
        if (rc != Z_OK) break;
    }
    const std::string reason = z.msg ? z.msg : "the compressed data ends early";
    inflateEnd(&z);
    if (rc != Z_STREAM_END && out.size() < limit)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: " + reason});
    return out;
}

}  // namespace

std::expected<Volume, VolumeError> read_metaimage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    Header header;
    std::optional<std::string> data_file;
    std::size_t data_start = bytes.size();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto nl = std::find(bytes.begin() + pos, bytes.end(), '\n') - bytes.begin();
        const std::string_view line(reinterpret_cast<const char*>(bytes.data() + pos), std::size_t(nl) - pos);
        const std::size_t next = std::min<std::size_t>(std::size_t(nl) + 1, bytes.size());
        if (!utf8::is_valid(line)) return std::unexpected(not_readable("a header line that is not text"));
        pos = next;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(utf8::trim(line.substr(0, eq)));
        std::string value(utf8::trim(line.substr(eq + 1)));
        if (key == "ElementDataFile") {
            data_file = std::move(value);
            data_start = next;
            break;
        }
        header.pairs.emplace_back(std::move(key), std::move(value));
    }
    if (!data_file) return std::unexpected(not_readable("no ElementDataFile"));
    auto ndims = header.unsigned_value("NDims");
    if (!ndims) return std::unexpected(not_readable("no NDims"));
    auto dim_numbers = header.numbers("DimSize");
    if (!dim_numbers) return std::unexpected(not_readable("no DimSize"));
    std::vector<std::uint64_t> dims;
    for (double v : *dim_numbers)
        dims.push_back(!(v > 0) ? 0 : v >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : static_cast<std::uint64_t>(v));
    if (*ndims < 2 || *ndims > 4 || dims.size() != *ndims || std::find(dims.begin(), dims.end(), 0) != dims.end())
        return std::unexpected(not_readable("not a grid of two to four axes"));
    const std::string* type_text = header.find("ElementType");
    if (!type_text) return std::unexpected(not_readable("no ElementType"));
    auto type = element_type(*type_text);
    if (!type) return std::unexpected(unsupported(*type_text));
    std::uint64_t channels = header.unsigned_value("ElementNumberOfChannels").value_or(1);
    if (channels == 0) channels = 1;
    const bool big = header.truth("BinaryDataByteOrderMSB") || header.truth("ElementByteOrderMSB");
    std::uint64_t grid_bytes = channels;
    for (std::uint64_t d : dims)
        if (__builtin_mul_overflow(grid_bytes, d, &grid_bytes)) return std::unexpected(not_readable("axis sizes no file can hold"));
    if (__builtin_mul_overflow(grid_bytes, sample_size(*type), &grid_bytes))
        return std::unexpected(not_readable("axis sizes no file can hold"));
    const std::size_t axes = std::min<std::size_t>(*ndims, 3);
    std::array<std::uint32_t, 3> grid{1, 1, 1};
    for (std::size_t i = 0; i < axes; ++i) {
        if (dims[i] > 0xFFFFFFFFull) return std::unexpected(not_readable("an axis too long"));
        grid[i] = static_cast<std::uint32_t>(dims[i]);
    }
    if (auto ok = check_grid(grid[0], grid[1], grid[2]); !ok) return std::unexpected(ok.error());
    SampleLayout layout;
    layout.stride_x = channels;
    layout.stride_y = dims[0] * channels;
    layout.stride_z = axes == 3 ? dims[0] * dims[1] * channels : 0;
    layout.time_points = 1;
    layout.time_stride = 0;
    layout.sample_type = *type;
    layout.byte_swap = big;

    auto spacing = header.numbers("ElementSpacing");
    if (!spacing) spacing = header.numbers("ElementSize");
    auto offset = header.numbers("Offset");
    if (!offset) offset = header.numbers("Position");
    if (!offset) offset = header.numbers("Origin");
    auto matrix = header.numbers("TransformMatrix");
    if (!matrix) matrix = header.numbers("Rotation");
    if (!matrix) matrix = header.numbers("Orientation");
    std::array<double, 16> m{};
    std::array<std::array<double, 3>, 3> steps{};
    for (std::size_t i = 0; i < axes; ++i) {
        const double s = spacing && i < spacing->size() ? (*spacing)[i] : 1.0;
        for (std::size_t c = 0; c < 3; ++c) {
            double dir;
            if (matrix) {
                const std::size_t at = i * *ndims + c;
                dir = at < matrix->size() ? (*matrix)[at] : 0.0;
            } else {
                dir = c == i ? 1.0 : 0.0;
            }
            steps[i][c] = (axes == 2 && c == 2) ? 0.0 : dir * s;
        }
    }
    steps = complete_axes(steps, static_cast<int>(axes));
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t c = 0; c < 3; ++c) m[4 * i + c] = steps[i][c];
    for (std::size_t c = 0; c < 3; ++c) m[12 + c] = offset && c < offset->size() ? (*offset)[c] : 0.0;
    m[15] = 1;

    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> data;
    if (ascii::iequals(*data_file, "local")) {
        data = bytes.subspan(data_start);
    } else if (data_file->starts_with("LIST") || data_file->find('%') != std::string::npos) {
        return std::unexpected(unsupported("a data file split into pieces"));
    } else {
        auto read = read_data_file_beside(path, *data_file);
        if (!read) return std::unexpected(read.error());
        owned = std::move(*read);
        data = owned;
    }
    if (header.truth("CompressedData")) {
        // Inflated only as far as the voxels that are read need: the first channel of the first
        // volume, a grid already within the volume budget.
        const std::uint64_t needed =
            ((grid[0] - 1) * layout.stride_x + (grid[1] - 1) * layout.stride_y + (grid[2] - 1) * layout.stride_z + 1) *
            sample_size(*type);
        auto inflated = inflate_zlib(data, needed);
        if (!inflated) return std::unexpected(inflated.error());
        owned = std::move(*inflated);
        data = owned;
    } else if (const std::string* skip = header.find("HeaderSize")) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(skip->data(), skip->data() + skip->size(), n);
        if (ec == std::errc() && end == skip->data() + skip->size()) {
            if (n == -1) {
                if (data.size() > grid_bytes) data = data.subspan(data.size() - grid_bytes);
            } else if (n > 0) {
                data = data.subspan(std::min<std::uint64_t>(std::uint64_t(n), data.size()));
            }
        }
    }
    return volume_time_series(kFormat, grid, layout, data, 1.0, 0.0, m);
}

}  // namespace nuvra::input::volume
