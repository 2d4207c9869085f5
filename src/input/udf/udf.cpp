#include "input/udf/udf.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"

namespace nuvra::input::udf {
namespace fs = std::filesystem;
using bytes::le16;
using bytes::le32;
using bytes::le64;

namespace {

constexpr std::uint64_t kAnchorSector = 256;
constexpr std::uint64_t kMostDescriptorSectors = 64;
constexpr std::uint64_t kLargestDirectory = 0x400000;

enum Tag : std::uint16_t {
    kAnchor = 2, kPartition = 5, kLogicalVolume = 6, kTerminating = 8, kFileSet = 256, kFileIdentifier = 257,
    kFileEntry = 261, kExtendedFileEntry = 266,
};

std::unexpected<UdfError> missing(std::string what) { return std::unexpected(UdfError{UdfError::Kind::Missing, std::move(what)}); }
std::unexpected<UdfError> damaged(std::string what) { return std::unexpected(UdfError{UdfError::Kind::Damaged, std::move(what)}); }

UdfResult<std::array<std::uint8_t, kSectorBytes>> sector(MediaReader& reader, std::uint64_t number) {
    auto got = read_sector_2048(reader, number);
    if (!got) return std::unexpected(UdfError{UdfError::Kind::Io, got.error().text()});
    return *got;
}

// A disc image by its name: an extension of exactly "iso" or "img", any case.
bool has_image_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return ascii::iequals(extension, "iso") || ascii::iequals(extension, "img");
}

bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool image_holds_video_ts(const fs::path& image) {
    auto reader = archive::open_media_reader(image);
    if (!reader) return false;
    auto volume = udf_read_volume(std::move(*reader));
    if (!volume) return false;
    auto root = udf_read_file_entry(*volume, volume->root_block);
    if (!root) return false;
    auto entries = udf_read_directory(*volume, root->extents);
    if (!entries) return false;
    return std::ranges::any_of(*entries, [](const UdfEntry& e) { return e.is_folder && ascii::iequals(e.name, "video_ts"); });
}

}  // namespace

std::string UdfError::text() const {
    switch (kind) {
        case Kind::Io: return "reading the image failed: " + detail;
        case Kind::Missing: return "the image holds no UDF " + detail;
        case Kind::Damaged: return "UDF " + detail + " is damaged";
    }
    return {};
}

Result<std::array<std::uint8_t, kSectorBytes>> read_sector_2048(MediaReader& reader, std::uint64_t number) {
    const std::uint64_t position = (number & ((std::uint64_t{1} << 56) - 1)) * kSectorBytes;
    if (auto at = archive::seek_to(reader, position); !at) return std::unexpected(at.error());
    std::array<std::uint8_t, kSectorBytes> out{};
    if (auto got = archive::read_exact(reader, out); !got) return std::unexpected(got.error());
    return out;
}

UdfResult<UdfVolume> udf_read_volume(MediaReaderPtr reader) {
    auto anchor = sector(*reader, kAnchorSector);
    if (!anchor) return std::unexpected(anchor.error());
    if (le16(*anchor, 0) != kAnchor) return missing("anchor volume descriptor");
    const std::uint64_t count = std::min<std::uint64_t>(le32(*anchor, 16) / kSectorBytes, kMostDescriptorSectors);
    if (count == 0) return missing("partition descriptor");
    const std::uint64_t location = le32(*anchor, 20);

    std::optional<std::pair<std::uint32_t, std::uint32_t>> partition;
    std::optional<std::uint32_t> file_set_block;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto descriptor = sector(*reader, location + i);
        if (!descriptor) return std::unexpected(descriptor.error());
        const std::uint16_t tag = le16(*descriptor, 0);
        if (tag == kTerminating) break;
        if (tag == kPartition) partition = std::pair(le32(*descriptor, 188), le32(*descriptor, 192));
        if (tag == kLogicalVolume) {
            if (le32(*descriptor, 212) != kSectorBytes) return damaged("logical volume descriptor");
            file_set_block = le32(*descriptor, 252);
        }
    }
    if (!partition) return missing("partition descriptor");
    if (!file_set_block) return missing("logical volume descriptor");
    if (*file_set_block >= partition->second) return damaged("block address");
    auto file_set = sector(*reader, std::uint64_t{partition->first} + *file_set_block);
    if (!file_set) return std::unexpected(file_set.error());
    if (le16(*file_set, 0) != kFileSet) return missing("file set descriptor");
    return UdfVolume{std::move(reader), partition->first, partition->second, le32(*file_set, 404)};
}

UdfResult<FileEntry> udf_read_file_entry(UdfVolume& volume, std::uint32_t block) {
    if (block >= volume.partition_length) return damaged("block address");
    const std::uint64_t number = std::uint64_t{volume.partition_start} + block;
    if (number >= (std::uint64_t{1} << 53)) return damaged("sector address");
    auto entry = sector(*volume.reader, number);
    if (!entry) return std::unexpected(entry.error());
    const std::uint16_t tag = le16(*entry, 0);
    std::size_t lengths_at = 0, descriptors_at = 0;
    if (tag == kFileEntry) lengths_at = 168, descriptors_at = 176;
    else if (tag == kExtendedFileEntry) lengths_at = 208, descriptors_at = 216;
    else return damaged("file entry");
    const std::uint64_t extended = le32(*entry, lengths_at);
    const std::uint64_t descriptors = le32(*entry, lengths_at + 4);
    if (descriptors_at + extended + descriptors > kSectorBytes) return damaged("file entry");
    const std::uint16_t form = le16(*entry, 34) & 7;
    if (form > 1) return damaged("file entry");
    const std::size_t width = form == 0 ? 8 : 16;

    FileEntry out{.size = le64(*entry, 56)};
    std::uint64_t remaining = out.size;
    const std::size_t start = descriptors_at + static_cast<std::size_t>(extended);
    for (std::size_t at = start; at + width <= start + descriptors; at += width) {
        const std::uint32_t word = le32(*entry, at);
        std::uint64_t length = word & 0x3FFFFFFF;
        const std::uint32_t type = word >> 30;
        const std::uint32_t logical = le32(*entry, at + 4);
        if (length == 0 || remaining == 0) break;
        if (type == 3) return damaged("file entry");
        if (form == 1 && le16(*entry, at + 8) != 0) return damaged("file entry");
        if ((length + kSectorBytes - 1) / kSectorBytes + logical > volume.partition_length) return damaged("file entry");
        length = std::min(length, remaining);
        if (type == 0) out.extents.push_back(Extent{(std::uint64_t{volume.partition_start} + logical) * kSectorBytes, length});
        remaining -= length;
    }
    return out;
}

UdfResult<std::vector<UdfEntry>> udf_read_directory(UdfVolume& volume, std::span<const Extent> extents) {
    std::vector<std::uint8_t> buffer;
    for (const Extent& e : extents) {
        if (e.length > kLargestDirectory - buffer.size()) return damaged("directory");
        const std::size_t at = buffer.size();
        buffer.resize(at + static_cast<std::size_t>(e.length));
        auto moved = archive::seek_to(*volume.reader, e.offset);
        auto got = moved ? archive::read_exact(*volume.reader, std::span(buffer).subspan(at)) : Result<void>(std::unexpected(moved.error()));
        if (!got) return std::unexpected(UdfError{UdfError::Kind::Io, got.error().text()});
    }
    std::vector<UdfEntry> out;
    std::size_t at = 0;
    while (buffer.size() - at >= 38) {
        const std::span<const std::uint8_t> d = std::span(buffer).subspan(at);
        const std::size_t name_len = d[19];
        const std::size_t use_len = le16(d, 36);
        const std::size_t whole = 38 + use_len + name_len;
        if (le16(d, 0) != kFileIdentifier || whole > d.size()) return damaged("file identifier");
        const std::uint8_t characteristics = d[18];
        if ((characteristics & 0x0C) == 0) {
            auto entry = udf_read_file_entry(volume, le32(d, 24));
            if (!entry) return std::unexpected(entry.error());
            out.push_back(UdfEntry{udf_decode_name(d.subspan(38 + use_len, name_len)), std::move(entry->extents),
                                   entry->size, (characteristics & 0x02) != 0});
        }
        at += (whole + 3) / 4 * 4;
    }
    return out;
}

std::string udf_decode_name(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    std::string out;
    if (bytes[0] == 16) {
        std::u16string units;
        for (std::size_t i = 1; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] << 8 | bytes[i + 1]));
        return utf8::from_utf16(units);
    }
    for (const std::uint8_t b : bytes.subspan(1)) utf8::append(out, b);
    return out;
}

bool find_video_ts(const fs::path& folder) {
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "video_ts.ifo", "video_ts.bup"}) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec)) return true;
    }
    return false;
}

fs::path dvd_root_of_folder(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (ascii::iequals(path.filename().string(), "video_ts") && !parent.empty()) return parent;
    return path;
}

std::optional<fs::path> locate_video_ts(const fs::path& path) {
    if (has_image_extension(path)) return image_holds_video_ts(path) ? std::optional(path) : std::nullopt;
    if (ascii::iequals(path.filename().string(), "video_ts.ifo")) {
        const fs::path parent = path.parent_path();
        if (parent.empty()) return std::nullopt;
        return dvd_root_of_folder(parent);
    }
    if (!is_real_folder(path)) return std::nullopt;
    if (find_video_ts(path)) return dvd_root_of_folder(path);
    if (find_video_ts(path / "VIDEO_TS") || find_video_ts(path / "video_ts")) return path;
    return std::nullopt;
}

std::optional<DiscKind> disc_kind_of_path(const fs::path& path, const BlurayRootFinder& bluray_root) {
    auto dvd = [&]() -> std::optional<DiscKind> {
        if (auto root = locate_video_ts(path)) return DiscKind{DiscKind::Kind::Dvd, std::move(*root), std::nullopt};
        return std::nullopt;
    };
    auto bluray = [&]() -> std::optional<DiscKind> { return bluray_root ? bluray_root(path) : std::nullopt; };
    if (has_image_extension(path)) {
        if (auto found = dvd()) return found;
        return bluray();
    }
    if (auto found = bluray()) return found;
    return dvd();
}

}  // namespace nuvra::input::udf
