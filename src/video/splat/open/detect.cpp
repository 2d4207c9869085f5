// The format test and the pieces that gather a scene that is not one plain file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/core.h>

#include "core/ascii.h"
#include "input/archive/path_forms.h"
#include "input/archive/zip_memory.h"
#include "video/splat/open/open.h"

namespace nuvra::video::splat {
namespace {

constexpr std::uint64_t kRecordBytes = 32;
constexpr std::uint64_t kMostRecords = 64'000'000;
constexpr std::uint64_t kBundleMemberCap = 2'147'483'648ull;

bool begins_with(std::span<const std::uint8_t> head, std::string_view bytes) {
    return head.size() >= bytes.size() && std::memcmp(head.data(), bytes.data(), bytes.size()) == 0;
}

bool is_gzip(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 0x1F && head[1] == 0x8B; }

// A zip whose first member is a USD layer: the name (length at byte 26, from byte 30) lies wholly
// inside the head and ends in ".usd", ".usda" or ".usdc", ASCII case ignored.
bool zip_holds_usd_first(std::span<const std::uint8_t> head) {
    if (head.size() <= 27) return false;
    const std::size_t length = head[26] | std::size_t{head[27]} << 8;
    if (head.size() < 30 + length) return false;
    const std::string name = ascii::to_lower(std::string_view(reinterpret_cast<const char*>(head.data()) + 30, length));
    return name.ends_with(".usd") || name.ends_with(".usda") || name.ends_with(".usdc");
}

SplatFormat by_extension(std::span<const std::uint8_t> head, std::uint64_t size, std::optional<std::string_view> extension) {
    if (!extension) return SplatFormat::Unrecognised;
    if (*extension == "splat") return size != 0 && size % kRecordBytes == 0 ? SplatFormat::DotSplat : SplatFormat::Unrecognised;
    if (*extension == "ksplat")
        return head.size() >= 2 && head[0] == 0 && head[1] != 0 ? SplatFormat::Ksplat : SplatFormat::Unrecognised;
    return SplatFormat::Unrecognised;
}

std::optional<SplatFormat> by_content(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t kLicht[8] = {0x89, 0x4C, 0x46, 0x53, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
    if (begins_with(head, "ply")) return SplatFormat::Ply;
    if (head.size() < 4) {
        if (is_gzip(head)) return SplatFormat::Spz;
        if (head.size() == 3 && begins_with(head, "spx")) return SplatFormat::Spx;
        return std::nullopt;
    }
    if (begins_with(head, "NGSP") || is_gzip(head)) return SplatFormat::Spz;
    if (std::memcmp(head.data(), kZip, 4) == 0) return zip_holds_usd_first(head) ? SplatFormat::Usd : SplatFormat::SogBundle;
    if (begins_with(head, "#usda") || begins_with(head, "PXR-USDC")) return SplatFormat::Usd;
    if (begins_with(head, "RAD0")) return SplatFormat::Rad;
    if (head.size() >= 8 && std::memcmp(head.data(), kLicht, 8) == 0) return SplatFormat::Licht;
    if (begins_with(head, std::string_view("jawset bcf\0", 11))) return SplatFormat::Postshot;
    if (begins_with(head, "spx")) return SplatFormat::Spx;
    if (begins_with(head, "glTF")) return SplatFormat::Glb;
    return std::nullopt;
}

float byte_unit(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

std::string_view splat_format_label(SplatFormat format) {
    static constexpr std::string_view kLabels[] = {"ply", "splat", "spz",  "sog",   "ksplat", "spx",
                                                   "glb", "usd",   "rad",  "licht", "psht"};
    const auto index = static_cast<std::size_t>(format);
    return index < std::size(kLabels) ? kLabels[index] : std::string_view{};
}

SplatFormat detect_splat_format(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                std::optional<std::string_view> extension) {
    head = head.first(std::min<std::size_t>(head.size(), 320));
    if (const auto format = by_content(head)) return *format;
    return by_extension(head, file_size, extension);
}

std::expected<SplatCloud, DotSplatError> read_dot_splat(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    if (size % kRecordBytes != 0)
        return std::unexpected(DotSplatError{DotSplatErrorKind::Length,
                                             fmt::format(".splat length {} is not a multiple of the {}-byte record", size,
                                                         kRecordBytes)});
    const std::uint64_t count = size / kRecordBytes;
    if (count > kMostRecords)
        return std::unexpected(DotSplatError{
            DotSplatErrorKind::TooMany,
            fmt::format(".splat holds {} records, which exceeds the {} this reader accepts", count, kMostRecords)});
    SplatCloud cloud;
    cloud.splats.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = bytes.data() + i * kRecordBytes;
        float f[6];
        std::memcpy(f, r, sizeof f);
        Splat& s = cloud.splats[i];
        for (int k = 0; k < 3; ++k) {
            s.position[k] = finite_or_zero(f[k]);
            s.scale[k] = std::isfinite(f[3 + k]) ? std::max(f[3 + k], 0.0f) : 0.0f;
            s.colour[k] = byte_unit(r[24 + k]);
        }
        s.opacity = byte_unit(r[27]);
        std::array<float, 4> q;
        for (int k = 0; k < 4; ++k) q[k] = (static_cast<float>(r[28 + k]) - 128.0f) * 0.0078125f;
        s.rotation = normalised_or_identity(q, 1e-6f);
    }
    return cloud;
}

std::expected<SplatCloud, sog::SogError> read_sog_bundle(std::span<const std::uint8_t> bytes) {
    using sog::SogErrorKind;
    const input::archive::ZipRead read = input::archive::read_zip_directory(bytes, kBundleMemberCap);
    if (std::holds_alternative<input::archive::ZipNotZip>(read))
        return std::unexpected(sog::SogError{SogErrorKind::NotBundle, "not a SOG bundle"});
    if (const auto* method = std::get_if<input::archive::ZipUnsupportedMethod>(&read))
        return std::unexpected(sog::SogError{
            SogErrorKind::BundleCompression,
            fmt::format("SOG bundle entry {} uses compression method {}, which this reader cannot inflate", method->name,
                        method->method)});
    if (std::holds_alternative<input::archive::ZipBadMember>(read))
        return std::unexpected(sog::SogError{
            SogErrorKind::PlaneUndecodable,
            fmt::format("SOG bundle member plane could not be decoded: {}", input::archive::zip_read_error_text(read))});
    sog::SogMembers members;
    for (const input::archive::ZipMember& member : std::get<std::vector<input::archive::ZipMember>>(read)) {
        const std::size_t slash = member.name.rfind('/');
        const std::string key = slash == std::string::npos ? member.name : member.name.substr(slash + 1);
        members.insert_or_assign(key, member.data);  // the later of two equal names wins
    }
    return sog::read_sog(members);
}

bool virtual_path_is_dir(const std::filesystem::path& path) {
    if (const auto archive = input::archive::open_archive_of_path(path)) {
        const std::string prefix = archive->member + "/";
        return std::any_of(archive->archive->members.begin(), archive->archive->members.end(),
                           [&](const input::archive::ArchiveMember& m) { return m.name.starts_with(prefix); });
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_directory(status);
}

}  // namespace nuvra::video::splat
