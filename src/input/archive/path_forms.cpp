#include "input/archive/path_forms.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <mutex>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/fd.h"
#include "core/utf8.h"

namespace nuvra::input::archive {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFirstWholeReadCapacity = 64ull << 20;

struct LocatorSlot {
    std::mutex mutex;
    std::shared_ptr<const MotionPhotoLocator> locator;
};

LocatorSlot& locator_slot() {
    static LocatorSlot slot;
    return slot;
}

std::optional<MotionPhotoVideo> locate_motion_photo_video(const fs::path& photo) {
    std::shared_ptr<const MotionPhotoLocator> locator;
    {
        auto& slot = locator_slot();
        std::lock_guard lock(slot.mutex);
        locator = slot.locator;
    }
    if (!locator || !*locator) return std::nullopt;
    return (*locator)(photo);
}

Error error_of(const std::error_code& ec) { return Error(error_kind_of(ec.value()), ec.message()); }

Error no_video() { return Error(ErrorKind::NotFound, "entity not found"); }

// Regular file on disk, links followed; a metadata error counts as no.
bool is_regular_file_on_disk(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The photo P of a motion-photo path when P names an existing file in any form.
std::optional<fs::path> motion_photo_of(const fs::path& path) {
    auto photo = motion_photo_video_parent(path);
    if (!photo || !entry_path_is_file(*photo)) return std::nullopt;
    return photo;
}

Error too_large(const fs::path& archive, std::string_view member) {
    return Error(ErrorKind::InvalidData, fmt::format("read {}: {} is larger than the {} MiB a whole read may take",
                                                     archive.string(), member, kWholeReadCapBytes >> 20));
}

// Unsigned decimal with an optional "+", at most `max`.
std::optional<std::uint64_t> parse_bounded(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !ascii::is_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace

void set_motion_photo_locator(MotionPhotoLocator locator) {
    auto& slot = locator_slot();
    std::lock_guard lock(slot.mutex);
    slot.locator = std::make_shared<const MotionPhotoLocator>(std::move(locator));
}

bool has_jpeg_extension(const fs::path& path) {
    const std::string extension = path.filename().extension().string();
    if (extension.size() < 2) return false;
    const std::string_view text = std::string_view(extension).substr(1);
    return ascii::iequals(text, "jpg") || ascii::iequals(text, "jpeg");
}

std::optional<fs::path> motion_photo_video_parent(const fs::path& path) {
    const fs::path photo = path.parent_path();
    if (photo.empty() || photo == path || !has_jpeg_extension(photo)) return std::nullopt;
    fs::path candidate = photo / (photo.filename().stem().native() + ".mp4");
    if (candidate != path) return std::nullopt;
    return photo;
}

bool is_dvd_virtual_name(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) return false;
    const std::string name = path.filename().native();
    if (!utf8::is_valid(name) || !name.ends_with(".vob")) return false;
    std::string_view body(name);
    body.remove_suffix(4);
    constexpr std::string_view kTitle = "nuvra-dvd-title-";
    constexpr std::string_view kStretch = "nuvra-dvd-stretch-";
    if (body.starts_with(kTitle)) {
        const auto title = parse_bounded(body.substr(kTitle.size()), std::numeric_limits<std::uint32_t>::max());
        return title && *title != 0;
    }
    if (!body.starts_with(kStretch) || body.size() == kStretch.size()) return false;
    body.remove_prefix(kStretch.size());
    if (std::string_view("fmst").find(body.front()) == std::string_view::npos) return false;
    body.remove_prefix(1);
    // title set, chain, menu unit, first cell, last cell, angle
    constexpr std::array<std::uint64_t, 6> kLimits = {0xFF, 0xFFFF, std::numeric_limits<std::uint64_t>::max(), 0xFF,
                                                      0xFF, 0xFF};
    std::size_t part = 0;
    for (std::size_t at = 0; at <= body.size(); ++part) {
        const std::size_t dash = std::min(body.find('-', at), body.size());
        if (part >= kLimits.size() || !parse_bounded(body.substr(at, dash - at), kLimits[part])) return false;
        at = dash + 1;
    }
    return part == kLimits.size();
}

std::optional<ContainerSplit> split_container_path(const fs::path& path) {
    // Nothing lies below a file on disk, so only one prefix can be the archive: walk forward,
    // growing the prefix as we go, so a path of thousands of components costs linear time.
    const std::vector<fs::path> components(path.begin(), path.end());
    fs::path archive;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        archive /= components[i];
        if (archive.filename().empty()) continue;  // the root
        if (archive_kind_of_path(archive) == ArchiveKind::None || !is_regular_file_on_disk(archive)) continue;
        std::string member;
        for (std::size_t k = i + 1; k < components.size(); ++k) {
            const std::string& name = components[k].native();
            if (name == "..") return std::nullopt;
            if (name.empty() || name == ".") continue;
            if (!member.empty()) member += '/';
            member += utf8::sanitize(name);
        }
        if (member.empty()) return std::nullopt;
        return ContainerSplit{std::move(archive), std::move(member)};
    }
    return std::nullopt;
}

std::optional<ArchivePath> open_archive_of_path(const fs::path& path) {
    auto split = split_container_path(path);
    if (!split) return std::nullopt;
    auto archive = open_archive(split->archive);
    if (!archive) return std::nullopt;
    return ArchivePath{std::move(*archive), std::move(split->member)};
}

std::optional<Result<ArchivePath>> open_path_in_archive(const fs::path& path) {
    auto split = split_container_path(path);
    if (!split) return std::nullopt;
    auto archive = open_archive(split->archive);
    if (!archive) return Result<ArchivePath>(std::unexpected(archive_error_to_io(std::move(archive.error()))));
    if (!archive_find_member(**archive, split->member)) {
        return Result<ArchivePath>(std::unexpected(
            archive_error_to_io(ArchiveError::not_in_archive(split->archive.string(), split->member))));
    }
    return Result<ArchivePath>(ArchivePath{std::move(*archive), std::move(split->member)});
}

bool is_virtual_media_path(const fs::path& path) {
    return split_container_path(path) || motion_photo_of(path) || is_dvd_virtual_name(path);
}

bool entry_path_is_file(const fs::path& path) {
    if (const auto photo = motion_photo_of(path)) return locate_motion_photo_video(*photo).has_value();
    if (const auto in_archive = open_archive_of_path(path)) {
        return archive_find_member(*in_archive->archive, in_archive->member) != nullptr;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

Result<MediaReaderPtr> open_media_reader(const fs::path& path) {
    if (const auto photo = motion_photo_of(path)) {
        const auto video = locate_motion_photo_video(*photo);
        if (!video) return std::unexpected(no_video());
        auto inner = open_media_reader(*photo);
        if (!inner) return inner;
        return std::make_unique<RangeReader>(std::move(*inner), video->offset, video->length);
    }
    if (auto in_archive = open_path_in_archive(path)) {
        if (!*in_archive) return std::unexpected(in_archive->error());
        const Archive& archive = *(*in_archive)->archive;
        auto reader = read_archive_member(archive, *archive_find_member(archive, (*in_archive)->member));
        if (!reader) return std::unexpected(archive_error_to_io(std::move(reader.error())));
        return std::make_unique<MemberReader>(std::move(*reader));
    }
    auto file = PlainFileReader::open(path);
    if (!file) return std::unexpected(file.error());
    return std::move(*file);
}

Result<Bytes> read_file_bytes(const fs::path& path) {
    if (motion_photo_of(path)) {
        auto reader = open_media_reader(path);
        if (!reader) return std::unexpected(reader.error());
        return read_to_end(**reader, kWholeReadCapBytes);
    }
    if (auto in_archive = open_path_in_archive(path)) {
        if (!*in_archive) return std::unexpected(in_archive->error());
        const Archive& archive = *(*in_archive)->archive;
        const ArchiveMember& member = *archive_find_member(archive, (*in_archive)->member);
        auto reader = read_archive_member(archive, member);
        if (!reader) return std::unexpected(archive_error_to_io(std::move(reader.error())));
        // A gzip member's length is learnt by decoding it once without keeping the bytes, so that
        // a decompression bomb is refused before any memory is taken for it.
        auto size = member.size ? Result<std::uint64_t>(*member.size) : reader->len();
        if (!size) return std::unexpected(archive_error_to_io(ArchiveError::io_error(archive.path.string(), size.error())));
        if (*size > kWholeReadCapBytes) return std::unexpected(too_large(archive.path, member.name));
        const std::uint64_t first = member.size ? std::min(*size, kFirstWholeReadCapacity) : *size;
        auto bytes = read_to_end(*reader, kWholeReadCapBytes, static_cast<std::size_t>(first));
        if (bytes) return bytes;
        return std::unexpected(archive_error_to_io(ArchiveError::io_error(archive.path.string(), bytes.error())));
    }
    auto file = PlainFileReader::open(path);
    if (!file) return std::unexpected(file.error());
    auto size = (*file)->stream_len();
    if (!size) return std::unexpected(size.error());
    return read_to_end(**file, std::numeric_limits<std::uint64_t>::max(), static_cast<std::size_t>(*size));
}

Result<std::uint64_t> virtual_file_len(const fs::path& path) {
    if (const auto photo = motion_photo_of(path)) {
        const auto video = locate_motion_photo_video(*photo);
        if (!video) return std::unexpected(no_video());
        return video->length;
    }
    if (auto in_archive = open_path_in_archive(path)) {
        if (!*in_archive) return std::unexpected(in_archive->error());
        const Archive& archive = *(*in_archive)->archive;
        const ArchiveMember& member = *archive_find_member(archive, (*in_archive)->member);
        if (member.size) return *member.size;
        auto reader = read_archive_member(archive, member);
        if (!reader) return std::unexpected(archive_error_to_io(std::move(reader.error())));
        return reader->len();
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::unexpected(system_error(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

Result<fs::path> canonical_media_path(const fs::path& path) {
    std::error_code ec;
    if (const auto photo = motion_photo_video_parent(path);
        photo && !path.filename().empty() && entry_path_is_file(*photo)) {
        auto parent = canonical_media_path(*photo);
        if (!parent) return parent;
        return *parent / path.filename();
    }
    if (auto split = split_container_path(path)) {
        fs::path out = fs::canonical(split->archive, ec);
        if (ec) return std::unexpected(error_of(ec));
        for (std::size_t at = 0; at <= split->member.size();) {
            const std::size_t end = std::min(split->member.find('/', at), split->member.size());
            if (end > at) out /= split->member.substr(at, end - at);
            at = end + 1;
        }
        return out;
    }
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::unexpected(error_of(ec));
    return out;
}

Result<std::vector<DirEntry>> read_dir_entries(const fs::path& path) {
    if (const auto in_archive = open_archive_of_path(path)) {
        auto entries = list_archive_folder(*in_archive->archive, in_archive->member + "/");
        if (entries.empty()) return fail(ErrorKind::NotFound, "entity not found");
        return entries;
    }
    if (archive_kind_of_path(path) != ArchiveKind::None && is_regular_file_on_disk(path)) {
        auto archive = open_archive(path);
        if (!archive) return std::unexpected(archive_error_to_io(std::move(archive.error())));
        return list_archive_folder(**archive, "");
    }
    std::vector<DirEntry> out;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(error_of(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        EntryKind kind = EntryKind::File;
        std::error_code kind_ec;
        if (entry.is_symlink(kind_ec)) {
            std::error_code target_ec;
            const bool is_folder = fs::is_directory(entry.path(), target_ec);
            if (target_ec || is_folder) kind = EntryKind::LinkedFolder;
        } else if (entry.is_directory(kind_ec)) {
            kind = EntryKind::Folder;
        }
        out.push_back(DirEntry{entry.path(), kind});
    }
    if (ec) return std::unexpected(error_of(ec));
    return out;
}

}  // namespace nuvra::input::archive
