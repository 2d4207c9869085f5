// Blu-ray 3D plane offsets: one signed offset per video frame, following the depth of the cue on
// screen (the one that started last), held between cues, never 0.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/core.h>

#include "subtitle/bluray3d/bluray3d.h"
#include "subtitle/pgs/pgs.h"

namespace nuvra::subtitle::pgs {

namespace {

std::pair<std::int64_t, std::int64_t> rate_fraction(std::uint8_t code) {
    static constexpr std::pair<std::int64_t, std::int64_t> kRows[] = {{24, 1}, {25, 1}, {30000, 1001},
                                                                      {24000, 1001}, {50, 1}, {60000, 1001}};
    if (code < 2 || code > 7) return {24000, 1001};
    return kRows[code - 2];
}

std::int8_t offset_of(float depth) {
    const float v = std::clamp(std::round(960.0f * depth), -127.0f, 127.0f);
    if (v == 0 || std::isnan(v)) return depth < 0 ? -1 : 1;
    return static_cast<std::int8_t>(v);
}

Result<void> write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (file) file.close();
    if (!file) return fail(ErrorKind::Io, fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    return {};
}

}  // namespace

std::vector<std::int8_t> plane_offsets(std::uint8_t rate_code, MediaTime duration, const std::vector<DepthEntry>& entries) {
    const auto [num, den] = rate_fraction(rate_code);
    const std::int64_t d = duration.count() < 1 ? 0 : duration.count();
    const std::int64_t n = static_cast<std::int64_t>(static_cast<__int128>(d) * num / (den * 10'000'000));
    if (n < 1 || entries.empty()) return {};
    std::vector<DepthEntry> a(entries);
    std::stable_sort(a.begin(), a.end(), [](const DepthEntry& x, const DepthEntry& y) { return x.start < y.start; });
    std::vector<DepthEntry> b(a);
    std::stable_sort(b.begin(), b.end(), [](const DepthEntry& x, const DepthEntry& y) { return x.end < y.end; });
    std::int8_t held = offset_of(a.front().depth);
    std::size_t k = 0;
    std::vector<std::int8_t> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const MediaTime t(static_cast<std::int64_t>(static_cast<__int128>(j) * den * 10'000'000 / num));
        if (k < b.size() && b[k].end <= t) {
            while (k < b.size() && b[k].end <= t) ++k;
            held = offset_of(b[k - 1].depth);
        }
        std::int8_t v = held;
        for (std::size_t i = a.size(); i-- > 0;)
            if (a[i].start <= t && t < a[i].end) {
                v = offset_of(a[i].depth);
                break;
            }
        out.push_back(v);
    }
    return out;
}

std::vector<std::uint8_t> offset_file_bytes(std::uint8_t rate_code, const std::vector<std::int8_t>& offsets) {
    std::vector<std::uint8_t> out{0x89, 0x4F, 0x46, 0x53, 0x0D, 0x0A, 0x1A, 0x0A, '0', '1', '0', '0'};
    out.insert(out.end(), std::begin(bluray3d::kPlaneIdentifier), std::end(bluray3d::kPlaneIdentifier));
    out.push_back(static_cast<std::uint8_t>(rate_code << 4));
    out.insert(out.end(), 8, 0);
    const auto n = static_cast<std::uint32_t>(offsets.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    for (std::int8_t v : offsets)
        out.push_back(v < 0 ? static_cast<std::uint8_t>(0x80 | -v) : static_cast<std::uint8_t>(v));
    return out;
}

Result<void> write_plane_offsets(const std::filesystem::path& folder, std::uint8_t rate_code, MediaTime duration,
                                 const std::vector<DepthEntry>& entries) {
    const std::vector<std::int8_t> offsets = plane_offsets(rate_code, duration, entries);
    if (offsets.empty()) return {};
    const std::vector<std::uint8_t> file = offset_file_bytes(rate_code, offsets);
    if (auto written = write_file(folder / "3D-Plane-00.ofs", file.data(), file.size()); !written) return written;
    std::string json;
    bluray3d::format_planes_json(json, rate_code, offsets);
    return write_file(folder / "3D-Plane-00.json", json.data(), json.size());
}

}  // namespace nuvra::subtitle::pgs
