#include "input/archive/archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/fd.h"
#include "core/utf8.h"
#include "input/archive/internal/formats.h"
#include "input/archive/internal/inflate.h"
#include "input/archive/internal/members.h"

namespace nuvra::input::archive {

ArchiveError ArchiveError::io_error(std::string archive, Error error) {
    return ArchiveError{.kind = Kind::Io, .path = std::move(archive), .io = std::move(error)};
}
ArchiveError ArchiveError::unreadable(std::string archive, std::string_view kind_name, std::string reason) {
    return ArchiveError{
        .kind = Kind::Unreadable, .path = std::move(archive), .detail = std::string(kind_name), .reason = std::move(reason)};
}
ArchiveError ArchiveError::unsupported_method(std::string member, std::uint16_t method) {
    return ArchiveError{.kind = Kind::UnsupportedMethod, .path = std::move(member), .method = method};
}
ArchiveError ArchiveError::encrypted(std::string member) {
    return ArchiveError{.kind = Kind::Encrypted, .path = std::move(member)};
}
ArchiveError ArchiveError::not_in_archive(std::string archive, std::string member) {
    return ArchiveError{.kind = Kind::NotInArchive, .path = std::move(archive), .detail = std::move(member)};
}

std::string ArchiveError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("read {}: {}", path, io.text());
        case Kind::Unreadable: return fmt::format("{} is not a readable {} archive ({})", path, detail, reason);
        case Kind::UnsupportedMethod:
            return fmt::format("{} is compressed with method {}, which this build does not read", path, method);
        case Kind::Encrypted: return fmt::format("{} is encrypted", path);
        case Kind::NotInArchive: return fmt::format("{} is not in {}", detail, path);
    }
    return {};
}

ErrorKind ArchiveError::io_kind() const {
    switch (kind) {
        case Kind::Io: return io.kind;
        case Kind::Unreadable: return ErrorKind::InvalidData;
        case Kind::UnsupportedMethod:
        case Kind::Encrypted: return ErrorKind::Unsupported;
        case Kind::NotInArchive: return ErrorKind::NotFound;
    }
    return ErrorKind::Other;
}

Error archive_error_to_io(ArchiveError error) { return Error(error.io_kind(), error.text()); }

namespace {

struct FileFacts {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ns;
};

Result<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::unexpected(system_error(errno));
    return FileFacts{static_cast<std::uint64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

struct CacheEntry {
    std::filesystem::path path;
    FileFacts facts;
    std::shared_ptr<const Archive> archive;
};

constexpr std::size_t kCachedArchives = 4;

// The recently opened archives, oldest first. The lock is held only to search and update the
// list, never while a file is opened or listed.
struct ArchiveCache {
    std::mutex mutex;
    std::list<CacheEntry> entries;
};

ArchiveCache& cache() {
    static ArchiveCache instance;
    return instance;
}

std::shared_ptr<const Archive> cached(const std::filesystem::path& path, const FileFacts& facts) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->path == path && it->facts.size == facts.size && it->facts.modified_ns &&
            it->facts.modified_ns == facts.modified_ns) {
            c.entries.splice(c.entries.end(), c.entries, it);
            return c.entries.back().archive;
        }
    }
    return nullptr;
}

void remember(const std::filesystem::path& path, const FileFacts& facts, std::shared_ptr<const Archive> archive) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.remove_if([&](const CacheEntry& e) { return e.path == path; });
    c.entries.push_back(CacheEntry{path, facts, std::move(archive)});
    while (c.entries.size() > kCachedArchives) c.entries.pop_front();
}

ArchiveError walker_error(const std::filesystem::path& path, ArchiveKind kind, internal::FormatError error) {
    if (error.reason) return ArchiveError::unreadable(path.string(), archive_kind_name(kind), std::move(*error.reason));
    return ArchiveError::io_error(path.string(), std::move(error.io));
}

// The tar walker's reads over the whole decompressed stream, positioned before each read.
internal::ReadExactAt stream_reads(MemberReader& reader) {
    return [&reader](std::uint64_t position, std::span<std::uint8_t> buffer) -> Result<void> {
        if (auto at = seek_to(reader, position); !at) return std::unexpected(at.error());
        return read_exact(reader, buffer);
    };
}

ArchiveResult<std::vector<ArchiveMember>> list_members(const std::filesystem::path& path, ArchiveKind kind,
                                                       const std::shared_ptr<ReadAt>& source,
                                                       std::uint64_t source_len) {
    std::vector<ArchiveMember> members;
    if (kind == ArchiveKind::Zip) {
        auto records = internal::read_zip_central_directory(*source, source_len);
        if (!records) return std::unexpected(walker_error(path, kind, std::move(records.error())));
        members.reserve(records->size());
        for (auto& record : *records) {
            const std::uint64_t size = record.uncompressed_size;
            std::string name = record.name;
            members.push_back(ArchiveMember{size, std::move(name), internal::make_zip_member(std::move(record))});
        }
        return members;
    }
    if (kind == ArchiveKind::Tar) {
        auto records = internal::read_tar([&](std::uint64_t position, std::span<std::uint8_t> buffer) {
            return read_exact_at(*source, position, buffer);
        });
        if (!records) return std::unexpected(walker_error(path, kind, std::move(records.error())));
        for (auto& record : *records) {
            members.push_back(ArchiveMember{record.size, std::move(record.name), InTar{record.data_offset, record.size}});
        }
        return members;
    }
    auto header = internal::read_gzip_header(*source, source_len);
    if (!header) return std::unexpected(walker_error(path, kind, std::move(header.error())));
    auto stream = internal::DeflateStream::create(source, header->data_offset, header->data_length);
    if (kind == ArchiveKind::Gzip) {
        std::string name;
        if (header->name) {
            const std::size_t cut = header->name->find_last_of("/\\");
            name = cut == std::string::npos ? *header->name : header->name->substr(cut + 1);
        } else {
            name = utf8::sanitize(path.filename().native());
            if (ascii::ends_with_nocase(name, ".gz")) name.resize(name.size() - 3);
        }
        members.push_back(ArchiveMember{std::nullopt, std::move(name), InStream{0, std::move(stream), std::nullopt}});
        return members;
    }
    auto whole = internal::whole_stream_reader(stream);
    if (!whole) return std::unexpected(ArchiveError::io_error(path.string(), whole.error()));
    auto records = internal::read_tar(stream_reads(*whole));
    if (!records) return std::unexpected(walker_error(path, kind, std::move(records.error())));
    for (auto& record : *records) {
        members.push_back(
            ArchiveMember{record.size, std::move(record.name), InStream{record.data_offset, stream, record.size}});
    }
    return members;
}

}  // namespace

ArchiveResult<std::shared_ptr<const Archive>> open_archive(const std::filesystem::path& path) {
    const ArchiveKind kind = archive_kind_of_path(path);
    if (kind == ArchiveKind::None) {
        return std::unexpected(ArchiveError::unreadable(path.string(), "supported", "unknown archive extension"));
    }
    auto facts = file_facts(path);
    if (!facts) return std::unexpected(ArchiveError::io_error(path.string(), facts.error()));
    if (auto hit = cached(path, *facts)) return hit;

    auto file = PlainFileReadAt::open(path);
    if (!file) return std::unexpected(ArchiveError::io_error(path.string(), file.error()));
    auto source_len = (*file)->len();
    if (!source_len) return std::unexpected(ArchiveError::io_error(path.string(), source_len.error()));
    std::shared_ptr<ReadAt> source = std::move(*file);

    auto members = list_members(path, kind, source, *source_len);
    if (!members) return std::unexpected(std::move(members.error()));
    auto archive = std::make_shared<Archive>();
    archive->path = path;
    archive->members = std::move(*members);
    archive->source = std::move(source);
    archive->source_len = *source_len;
    archive->kind = kind;
    archive->index.reserve(archive->members.size());
    for (std::size_t i = 0; i < archive->members.size(); ++i) archive->index[archive->members[i].name] = i;
    remember(path, *facts, archive);
    return archive;
}

const ArchiveMember* archive_find_member(const Archive& archive, std::string_view name) {
    if (const auto it = archive.index.find(std::string(name)); it != archive.index.end()) {
        return &archive.members[it->second];
    }
    const auto it = std::ranges::find_if(archive.members, [&](const ArchiveMember& m) { return ascii::iequals(m.name, name); });
    return it == archive.members.end() ? nullptr : &*it;
}

std::vector<DirEntry> list_archive_folder(const Archive& archive, std::string_view prefix) {
    while (prefix.starts_with('/')) prefix.remove_prefix(1);
    std::string folder(prefix);
    if (!folder.empty() && !folder.ends_with('/')) folder += '/';
    // The folder's path below the archive's; a ".." segment would lead out of it.
    std::filesystem::path folder_path = archive.path;
    for (std::size_t at = 0; at < folder.size();) {
        const std::size_t end = folder.find('/', at);
        const std::string_view segment = std::string_view(folder).substr(at, end - at);
        if (segment == "..") return {};
        if (!segment.empty() && segment != ".") folder_path /= segment;
        at = end + 1;
    }
    std::vector<DirEntry> out;
    for (const ArchiveMember& member : archive.members) {
        std::string_view rest(member.name);
        if (!rest.starts_with(folder)) continue;
        rest.remove_prefix(folder.size());
        const std::size_t slash = rest.find('/');
        const std::string_view child = rest.substr(0, slash);
        if (child.empty() || child == "." || child == "..") continue;
        const EntryKind kind = slash == std::string_view::npos ? EntryKind::File : EntryKind::Folder;
        std::filesystem::path path = folder_path;
        path /= child;
        DirEntry entry{std::move(path), kind};
        if (std::ranges::find(out, entry) == out.end()) out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace nuvra::input::archive
