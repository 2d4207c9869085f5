// The two stores of per-file records (extended attribute and side file) and the lookup over both.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "core/fd.h"
#include "core/replace_file.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "input/persist/persist.h"
#include "logging/logging.h"

namespace nuvra::input::persist {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "nuvra::input::persist";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void warn_over_cap(const fs::path& media, std::uint64_t size) {
    NUVRA_LOG_WARN(kLog, "persist: override for {} is {} bytes, past the {} byte cap; ignored", media.string(), size,
                   kMostXmpBytes);
}

PersistResult<std::optional<FileOverrides>> parse(std::string_view packet) {
    auto record = xmp::parse_nuvra_xmp(as_bytes(packet));
    if (!record) return std::unexpected(PersistError{.kind = PersistError::Kind::Xmp, .xmp = std::move(record.error())});
    return std::optional<FileOverrides>(std::move(*record));
}

// An attribute that cannot exist here: no such file, no attribute, or a file system without them.
bool means_no_attribute(int error_number) {
    return error_number == ENODATA || error_number == ENOENT || error_number == ENOTDIR || error_number == ENOTSUP;
}

// The side file's permission bits follow its media file's, so that it is as readable as the file.
mode_t sidecar_mode(const fs::path& media) {
    struct stat info {};
    if (stat(media.c_str(), &info) != 0) return 0644;
    return (info.st_mode & 0666) | 0600;
}

}  // namespace

PersistError PersistError::io(std::string operation, const fs::path& path, int error_number) {
    return PersistError{.kind = Kind::Io, .operation = std::move(operation), .path = path.string(),
                        .system = std::strerror(error_number)};
}

PersistError PersistError::ads(std::string operation, const fs::path& path, int error_number) {
    return PersistError{.kind = Kind::Ads, .operation = std::move(operation), .path = path.string(),
                        .system = std::strerror(error_number)};
}

std::string PersistError::text() const {
    switch (kind) {
        case Kind::Xmp: return "xmp: " + xmp.text();
        case Kind::Io: return fmt::format("{} {}: {}", operation, path, system);
        case Kind::Ads: return fmt::format("ads {} {}: {}", operation, path, system);
        case Kind::RenameTargetExists: return fmt::format("rename target already exists: {}", path);
        case Kind::SuffixNotApplicable: return fmt::format("filename suffix not applicable to .{} files", system);
        case Kind::NoParentOrStem: return fmt::format("path has no parent or stem: {}", path);
        case Kind::TooLarge: return fmt::format("override for {} would be {} bytes, past the cap", path, size);
    }
    return {};
}

PersistResult<std::string> write_nuvra_xmp(const fs::path& media, const FileOverrides& record) {
    std::string packet = xmp::format_nuvra_xmp(record);
    if (packet.size() > kMostXmpBytes) {
        return std::unexpected(PersistError{.kind = PersistError::Kind::TooLarge, .path = media.string(), .size = packet.size()});
    }
    return packet;
}

fs::path sidecar_path(const fs::path& media) {
    fs::path out = media;
    out += ".xmp";
    return out;
}

PersistResult<std::optional<FileOverrides>> read_ads(const fs::path& media) {
    const ssize_t size = getxattr(media.c_str(), kXattrName, nullptr, 0);
    if (size < 0) {
        if (means_no_attribute(errno)) return std::optional<FileOverrides>();
        return std::unexpected(PersistError::ads("size-ads", media, errno));
    }
    if (static_cast<std::uint64_t>(size) > kMostXmpBytes) {
        warn_over_cap(media, static_cast<std::uint64_t>(size));
        return std::optional<FileOverrides>();
    }
    std::string packet(static_cast<std::size_t>(size), '\0');
    const ssize_t got = getxattr(media.c_str(), kXattrName, packet.data(), packet.size());
    if (got < 0) {
        if (errno == ENODATA) return std::optional<FileOverrides>();  // removed meanwhile
        return std::unexpected(PersistError::ads("read-ads", media, errno));
    }
    packet.resize(static_cast<std::size_t>(got));
    return parse(packet);
}

PersistResult<void> write_ads(const fs::path& media, const FileOverrides& record) {
    auto packet = write_nuvra_xmp(media, record);
    if (!packet) return std::unexpected(std::move(packet.error()));
    auto file = open_fd(media, O_RDONLY);
    if (!file) {
        return std::unexpected(PersistError{.kind = PersistError::Kind::Ads, .operation = "create-ads",
                                            .path = media.string(), .system = file.error().text()});
    }
    if (fsetxattr(file->get(), kXattrName, packet->data(), packet->size(), 0) != 0) {
        return std::unexpected(PersistError::ads("write-ads", media, errno));
    }
    return {};
}

PersistResult<void> delete_ads(const fs::path& media) {
    if (removexattr(media.c_str(), kXattrName) != 0 && !means_no_attribute(errno)) {
        return std::unexpected(PersistError::ads("delete-ads", media, errno));
    }
    return {};
}

PersistResult<std::optional<FileOverrides>> read_sidecar(const fs::path& media) {
    const fs::path side = sidecar_path(media);
    auto file = open_fd(side, O_RDONLY | O_NOFOLLOW);
    if (!file) {
        if (file.error().kind == ErrorKind::NotFound) return std::optional<FileOverrides>();
        return std::unexpected(PersistError{.kind = PersistError::Kind::Io, .operation = "read sidecar",
                                            .path = side.string(), .system = file.error().text()});
    }
    struct stat info {};
    if (fstat(file->get(), &info) != 0) return std::unexpected(PersistError::io("read sidecar", side, errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(PersistError::io("read sidecar", side, EISDIR));
    if (static_cast<std::uint64_t>(info.st_size) > kMostXmpBytes) {
        warn_over_cap(media, static_cast<std::uint64_t>(info.st_size));
        return std::optional<FileOverrides>();
    }
    auto packet = read_all(file->get());
    if (!packet) {
        return std::unexpected(PersistError{.kind = PersistError::Kind::Io, .operation = "read sidecar",
                                            .path = side.string(), .system = packet.error().text()});
    }
    if (packet->size() > kMostXmpBytes) {  // grew while it was read
        warn_over_cap(media, packet->size());
        return std::optional<FileOverrides>();
    }
    return parse(*packet);
}

PersistResult<void> write_sidecar(const fs::path& media, const FileOverrides& record) {
    const fs::path side = sidecar_path(media);
    auto packet = write_nuvra_xmp(media, record);
    if (!packet) return std::unexpected(std::move(packet.error()));
    auto replaced = replace_file(side, *packet, ReplaceOptions{.mode = sidecar_mode(media)});
    if (replaced) return {};
    const ReplaceError& error = replaced.error();
    PersistError out{.kind = PersistError::Kind::Io, .system = error.error.text()};
    if (error.step == ReplaceStep::Rename) {
        out.operation = "rename sidecar tmp";
        out.path = side.string();
    } else {
        out.operation = "write sidecar tmp";
        out.path = error.temporary.empty() ? side.string() + ".XXXXXX" : error.temporary.string();
    }
    return std::unexpected(std::move(out));
}

PersistResult<void> delete_sidecar(const fs::path& media) {
    const fs::path side = sidecar_path(media);
    if (unlink(side.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return std::unexpected(PersistError::io("delete sidecar", side, errno));
    }
    return {};
}

std::optional<std::pair<OverrideSource, FileOverrides>> read_attached_override(const fs::path& media) {
    if (archive::is_virtual_media_path(media)) return std::nullopt;
    const std::string& text = media.native();
    if (utf8::is_valid(text) && url::is_stream_locator(text)) return std::nullopt;
    auto attached = read_ads(media);
    if (attached && *attached) return std::pair(OverrideSource::AttachedToFile, std::move(**attached));
    if (!attached) NUVRA_LOG_WARN(kLog, "persist: attached-override read failed: {}", attached.error().text());
    auto side = read_sidecar(media);
    if (side && *side) return std::pair(OverrideSource::XmpSidecar, std::move(**side));
    if (!side) NUVRA_LOG_WARN(kLog, "persist: sidecar read failed: {}", side.error().text());
    return std::nullopt;
}

namespace {

PersistResult<std::optional<FileOverrides>> read_nothing(const fs::path&) { return std::optional<FileOverrides>(); }
PersistResult<std::optional<OverrideSource>> write_nothing(const fs::path&, const FileOverrides&) {
    return std::optional<OverrideSource>();
}
PersistResult<void> remove_nothing(const fs::path&) { return {}; }

// The attribute, else (a file system that refuses it) the side file.
PersistResult<std::optional<OverrideSource>> write_attached(const fs::path& media, const FileOverrides& record) {
    auto attached = write_ads(media, record);
    if (attached) return std::optional(OverrideSource::AttachedToFile);
    if (attached.error().kind != PersistError::Kind::Ads) return std::unexpected(std::move(attached.error()));
    NUVRA_LOG_DEBUG(kLog, "persist: {}; writing the side file instead", attached.error().text());
    auto side = write_sidecar(media, record);
    if (!side) return std::unexpected(std::move(side.error()));
    return std::optional(OverrideSource::XmpSidecar);
}

PersistResult<std::optional<OverrideSource>> write_side(const fs::path& media, const FileOverrides& record) {
    auto side = write_sidecar(media, record);
    if (!side) return std::unexpected(std::move(side.error()));
    return std::optional(OverrideSource::XmpSidecar);
}

constexpr OverrideStore kNoopStore{read_nothing, write_nothing, remove_nothing};
constexpr OverrideStore kAttachedStore{read_ads, write_attached, delete_ads};
constexpr OverrideStore kSidecarStore{read_sidecar, write_side, delete_sidecar};

}  // namespace

const OverrideStore& override_store(PerFileStorage mode) {
    switch (mode) {
        case PerFileStorage::AttachedToFile: return kAttachedStore;
        case PerFileStorage::XmpSidecar: return kSidecarStore;
        case PerFileStorage::Off:
        case PerFileStorage::FilenameSuffix: break;
    }
    return kNoopStore;
}

}  // namespace nuvra::input::persist
