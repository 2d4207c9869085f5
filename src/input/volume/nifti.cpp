#include "input/volume/nifti.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/core.h>
#include <zlib.h>

#include "core/utf8.h"

namespace nuvra::input::volume {
namespace {

constexpr std::string_view kFormat = "NIfTI";

VolumeError not_readable(std::string_view reason) { return not_readable_error(kFormat, reason); }

struct FieldReader {
    std::span<const std::uint8_t> bytes;
    bool swap = false;

    template <class T>
    T read(std::size_t at) const {
        std::uint8_t b[sizeof(T)];
        std::memcpy(b, bytes.data() + at, sizeof(T));
        if (swap) std::reverse(b, b + sizeof(T));
        T v;
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
};

bool is_gzip(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B; }

}  // namespace

std::expected<std::vector<std::uint8_t>, VolumeError> read_volume_data(std::span<const std::uint8_t> gzip,
                                                                       std::uint64_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: gzip set-up failed"});
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(32768);
    std::uint64_t offset = 0;
    int rc = Z_OK;
    while (out.size() < limit) {
        if (z.avail_in == 0) {
            const std::uint64_t take = std::min<std::uint64_t>(gzip.size() - offset, 1u << 30);
            if (take == 0) break;
            z.next_in = const_cast<Bytef*>(gzip.data() + offset);
            z.avail_in = static_cast<uInt>(take);
            offset += take;
        }
        const std::uint64_t room = std::min<std::uint64_t>(chunk.size(), limit - out.size());
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (room - z.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && offset >= gzip.size()) break;
    }
    const bool failed = rc != Z_STREAM_END && rc != Z_OK && !(rc == Z_BUF_ERROR && out.size() >= limit);
    const bool cut_short = rc != Z_STREAM_END && out.size() < limit;
    const std::string reason = z.msg ? z.msg : "the compressed stream ends early";
    inflateEnd(&z);
    if (failed || cut_short)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, fmt::format("the volume file could not be read: {}", reason)});
    return out;
}

std::expected<SampleType, VolumeError> nifti_sample_type(std::uint16_t code) {
    switch (code) {
        case 2: return SampleType::U8;
        case 4: return SampleType::I16;
        case 8: return SampleType::I32;
        case 16: return SampleType::F32;
        case 64: return SampleType::F64;
        case 256: return SampleType::I8;
        case 512: return SampleType::U16;
        case 768: return SampleType::U32;
        case 1024: return SampleType::I64;
        case 1280: return SampleType::U64;
        default:
            return std::unexpected(VolumeError{
                VolumeError::Kind::UnsupportedSampleType,
                fmt::format("the {} file stores its voxels as data type {}, which is not read", kFormat, code)});
    }
}

std::expected<NiftiHeader, VolumeError> open_nifti(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::unexpected(not_readable("too short for a header"));
    NiftiHeader h;
    std::uint32_t size_le;
    std::memcpy(&size_le, bytes.data(), 4);
    const std::uint32_t size_be = __builtin_bswap32(size_le);
    if (size_le == 348 || size_le == 540) {
        h.nifti2 = size_le == 540;
    } else if (size_be == 348 || size_be == 540) {
        h.nifti2 = size_be == 540;
        h.byte_swap = true;
    } else {
        return std::unexpected(not_readable("no NIfTI header size"));
    }
    const std::size_t header_size = h.nifti2 ? 540 : 348;
    if (bytes.size() < header_size) return std::unexpected(not_readable("too short for a header"));
    const FieldReader f{bytes, h.byte_swap};
    if (h.nifti2) {
        static constexpr std::uint8_t magic[8] = {0x6E, 0x2B, 0x32, 0x00, 0x0D, 0x0A, 0x1A, 0x0A};
        if (std::memcmp(bytes.data() + 4, magic, 8) != 0) return std::unexpected(not_readable("not a single-file volume"));
    } else {
        static constexpr std::uint8_t magic[4] = {0x6E, 0x2B, 0x31, 0x00};
        if (std::memcmp(bytes.data() + 344, magic, 4) != 0) return std::unexpected(not_readable("not a single-file volume"));
    }
    std::array<std::int64_t, 5> dim{};
    std::array<double, 5> pixdim{};
    for (int i = 0; i < 5; ++i) {
        dim[i] = h.nifti2 ? f.read<std::int64_t>(16 + 8 * i) : f.read<std::int16_t>(40 + 2 * i);
        pixdim[i] = h.nifti2 ? f.read<double>(104 + 8 * i) : f.read<float>(76 + 4 * i);
    }
    if (dim[0] < 1 || dim[0] > 7) return std::unexpected(not_readable("no valid dimension count"));
    // Dimensions 5 to 7 hold what is not space or time (a matrix, vector components): a file
    // whose values lie along them is no scan, however its first axes read.
    for (int i = 5; i <= dim[0]; ++i)
        if ((h.nifti2 ? f.read<std::int64_t>(16 + 8 * i) : f.read<std::int16_t>(40 + 2 * i)) > 1)
            return std::unexpected(not_readable("its values lie along dimensions beyond space and time"));
    auto axis_ok = [&](std::int64_t v) { return v >= 1 && v <= 4294967295ll; };
    if (!axis_ok(dim[1]) || (dim[0] >= 2 && !axis_ok(dim[2])) || (dim[0] >= 3 && !axis_ok(dim[3])))
        return std::unexpected(not_readable("an axis without voxels"));
    h.dims = {static_cast<std::uint32_t>(dim[1]), dim[0] >= 2 ? static_cast<std::uint32_t>(dim[2]) : 1u,
              dim[0] >= 3 ? static_cast<std::uint32_t>(dim[3]) : 1u};
    h.time_points = dim[0] >= 4 && dim[4] >= 2 ? static_cast<std::uint64_t>(dim[4]) : 1;
    h.qfac = pixdim[0];
    h.spacing = {pixdim[1], pixdim[2], pixdim[3]};
    h.datatype = h.nifti2 ? f.read<std::uint16_t>(12) : f.read<std::uint16_t>(70);
    h.intent_code = h.nifti2 ? f.read<std::int32_t>(504) : f.read<std::int16_t>(68);
    if (h.nifti2) {
        const std::int64_t off = f.read<std::int64_t>(168);
        h.vox_offset = off < 0 ? 0 : static_cast<std::uint64_t>(off);
    } else {
        const double off = f.read<float>(108);
        h.vox_offset = !(off >= 0) ? 0 : off >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                                        : static_cast<std::uint64_t>(off);
    }
    double slope = h.nifti2 ? f.read<double>(176) : f.read<float>(112);
    double inter = h.nifti2 ? f.read<double>(184) : f.read<float>(116);
    if (slope == 0 || !std::isfinite(slope)) {
        slope = 1;
        inter = 0;
    } else if (!std::isfinite(inter)) {
        inter = 0;
    }
    h.slope = slope;
    h.intercept = inter;
    const std::uint8_t units = h.nifti2 ? static_cast<std::uint8_t>(f.read<std::int32_t>(500) & 0xFF) : bytes[123];
    const int spatial = units & 0x07, temporal = units & 0x38;
    h.unit_to_mm = spatial == 1 ? 1000 : spatial == 3 ? 0.001 : 1;
    const double time_factor = temporal == 0x10 ? 0.001 : temporal == 0x18 ? 0.000001 : 1;
    const double step = pixdim[4] * time_factor;
    if (step > 0 && std::isfinite(step)) h.time_step_s = step;
    h.cal_max = h.nifti2 ? f.read<double>(192) : f.read<float>(124);
    h.cal_min = h.nifti2 ? f.read<double>(200) : f.read<float>(128);
    h.qform_code = h.nifti2 ? f.read<std::int32_t>(344) : f.read<std::int16_t>(252);
    h.sform_code = h.nifti2 ? f.read<std::int32_t>(348) : f.read<std::int16_t>(254);
    for (int i = 0; i < 3; ++i) {
        h.quatern[i] = h.nifti2 ? f.read<double>(352 + 8 * i) : f.read<float>(256 + 4 * i);
        h.qoffset[i] = h.nifti2 ? f.read<double>(376 + 8 * i) : f.read<float>(268 + 4 * i);
    }
    for (int i = 0; i < 12; ++i) h.srow[i] = h.nifti2 ? f.read<double>(400 + 8 * i) : f.read<float>(280 + 4 * i);
    return h;
}

bool is_integer_datatype(std::uint16_t datatype) {
    switch (datatype) {
        case 2: case 4: case 8: case 256: case 512: case 768: case 1024: case 1280: return true;
        default: return false;
    }
}

std::vector<std::string_view> find_label_tables(std::span<const std::uint8_t> bytes, std::uint64_t vox_offset,
                                                bool nifti2, bool byte_swap) {
    std::vector<std::string_view> tables;
    const std::size_t h = nifti2 ? 540 : 348;
    if (bytes.size() <= h || bytes[h] == 0) return tables;
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), vox_offset);
    const FieldReader f{bytes, byte_swap};
    std::uint64_t at = h + 4;
    while (at + 8 <= end) {
        const std::int32_t esize = f.read<std::int32_t>(at);
        if (esize < 8 || at + std::uint64_t(esize) > end) break;
        std::string_view data(reinterpret_cast<const char*>(bytes.data() + at + 8), std::size_t(esize) - 8);
        if (utf8::is_valid(data) && data.find("<LabelTable") != std::string_view::npos) {
            while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
            tables.push_back(data);
        }
        at += std::uint64_t(esize);
    }
    return tables;
}

std::expected<NiftiProbe, VolumeError> open_nifti_volume(std::span<const std::uint8_t> bytes) {
    auto header = open_nifti(bytes);
    if (!header) return std::unexpected(header.error());
    NiftiProbe probe;
    probe.index_to_patient = nifti_index_to_patient(*header);
    probe.dims = header->dims;
    probe.integer_samples = is_integer_datatype(header->datatype);
    probe.labelled = header->intent_code == kNiftiIntentLabel ||
                     !find_label_tables(bytes, header->vox_offset, header->nifti2, header->byte_swap).empty();
    return probe;
}

std::array<double, 16> nifti_index_to_patient(const NiftiHeader& h) {
    double m[3][4] = {};
    const auto& s = h.srow;
    const double det = s[0] * (s[5] * s[10] - s[6] * s[9]) - s[1] * (s[4] * s[10] - s[6] * s[8]) +
                       s[2] * (s[4] * s[9] - s[5] * s[8]);
    if (h.sform_code > 0 && det != 0) {  // NaN compares unequal: taken as not 0
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = s[4 * r + c];
    } else if (h.qform_code > 0) {
        const double b = h.quatern[0], c = h.quatern[1], d = h.quatern[2];
        const double a = std::sqrt(std::max(0.0, 1 - (b * b + c * c + d * d)));
        const double rot[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                                  {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                                  {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - b * b - c * c}};
        const double scale[3] = {h.spacing[0], h.spacing[1], h.qfac < 0 ? -h.spacing[2] : h.spacing[2]};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) m[r][col] = rot[r][col] * scale[col];
            m[r][3] = h.qoffset[r];
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            double v = std::abs(h.spacing[i]);
            if (v == 0 || std::isnan(v)) v = 1;
            m[i][i] = v;
        }
    }
    const double f = h.unit_to_mm;
    std::array<double, 16> out{};
    for (int c = 0; c < 4; ++c) {
        out[4 * c + 0] = -f * m[0][c];
        out[4 * c + 1] = -f * m[1][c];
        out[4 * c + 2] = f * m[2][c];
        out[4 * c + 3] = c == 3 ? 1 : 0;
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, VolumeError> inflate_nifti(std::span<const std::uint8_t> bytes,
                                                                    bool all_time_points) {
    // Inflate the header first, then only as far as the grid and the budget need.
    auto head = read_volume_data(bytes, 540 + 4);
    if (!head) return std::unexpected(head.error());
    const std::span<const std::uint8_t> head_bytes(*head);
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (auto header = open_nifti(head_bytes)) {
        if (auto type = nifti_sample_type(header->datatype)) {
            const auto& d = header->dims;
            if (auto grid = check_grid(d[0], d[1], d[2]); !grid) return std::unexpected(grid.error());
            const std::uint64_t voxels = std::uint64_t(d[0]) * d[1] * d[2];
            const std::uint64_t points =
                std::min<std::uint64_t>(all_time_points ? std::max<std::uint64_t>(header->time_points, 1) : 1,
                                        std::max<std::uint64_t>(1, (1ull << 30) / (voxels * 2)));
            const std::uint64_t voxel_bytes = voxels * points * sample_size(*type);
            if (header->vox_offset < std::numeric_limits<std::uint64_t>::max() - voxel_bytes)
                limit = header->vox_offset + voxel_bytes;
        }
    } else {
        return std::unexpected(header.error());
    }
    return read_volume_data(bytes, limit);
}

std::expected<NiftiVoxels, VolumeError> open_nifti_voxels(std::span<const std::uint8_t> bytes, bool all_time_points,
                                                          std::vector<std::uint8_t>& inflated) {
    if (is_gzip(bytes)) {
        auto data = inflate_nifti(bytes, all_time_points);
        if (!data) return std::unexpected(data.error());
        inflated = std::move(*data);
        bytes = inflated;
    }
    auto header = open_nifti(bytes);
    if (!header) return std::unexpected(header.error());
    auto type = nifti_sample_type(header->datatype);
    if (!type) return std::unexpected(type.error());
    if (header->vox_offset < (header->nifti2 ? 544u : 352u))
        return std::unexpected(not_readable("the voxels would overlap the header"));
    if (header->vox_offset > bytes.size()) return std::unexpected(not_readable("the voxels end before the grid does"));
    return NiftiVoxels{*header, *type, bytes};
}

std::expected<Volume, VolumeError> read_voxel_block(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> inflated;
    auto opened = open_nifti_voxels(file, true, inflated);
    if (!opened) return std::unexpected(opened.error());
    const auto bytes = opened->bytes;
    const NiftiHeader& header = opened->header;
    const SampleType type = opened->type;
    const auto& d = header.dims;
    SampleLayout layout;
    layout.stride_x = 1;
    layout.stride_y = d[0];
    layout.stride_z = std::uint64_t(d[0]) * d[1];
    layout.time_points = header.time_points;
    layout.time_stride = std::uint64_t(d[0]) * d[1] * d[2];
    layout.sample_type = type;
    layout.byte_swap = header.byte_swap;
    auto volume = volume_time_series(kFormat, d, layout, bytes.subspan(header.vox_offset), header.slope,
                                     header.intercept, nifti_index_to_patient(header));
    if (!volume) return std::unexpected(volume.error());
    if (std::isfinite(header.cal_min) && std::isfinite(header.cal_max) && header.cal_max > header.cal_min)
        volume->default_window = std::pair{(header.cal_min + header.cal_max) * 0.5, header.cal_max - header.cal_min};
    volume->time_step_s = header.time_step_s.value_or(0.1);
    return volume;
}

}  // namespace nuvra::input::volume
