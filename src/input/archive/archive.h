// Archives (zip with Zip64, tar, tar.gz, gzip) opened into an index of their members and read
// member by member. An Archive is shared and read-only once opened; the four most recently opened
// ones stay in a process-wide cache, so that asking for the same archive again costs one metadata
// query. Member readers are seekable: Deflate data is decoded through a shared stream with
// checkpoints, so seeking back costs about one interval of decoding. Any thread may call these;
// a MemberReader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.h"
#include "input/archive/archive_kind.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::archive {

namespace internal {
class DeflateStream;
class DeflateReader;
struct MemberAccess;
}  // namespace internal

// The error of all archive code. Its text is what a person reads; `io_kind` what I/O callers see.
struct ArchiveError {
    enum class Kind : std::uint8_t { Io, Unreadable, UnsupportedMethod, Encrypted, NotInArchive };
    Kind kind = Kind::Io;
    std::string path;         // Io, Unreadable: the archive; UnsupportedMethod, Encrypted: the member
    std::string detail;       // Unreadable: the kind name; NotInArchive: the member path
    std::string reason;       // Unreadable: why
    std::uint16_t method = 0;  // UnsupportedMethod
    Error io;                 // Io: the read error

    static ArchiveError io_error(std::string archive, Error error);
    static ArchiveError unreadable(std::string archive, std::string_view kind_name, std::string reason);
    static ArchiveError unsupported_method(std::string member, std::uint16_t method);
    static ArchiveError encrypted(std::string member);
    static ArchiveError not_in_archive(std::string archive, std::string member);

    // "read {}: {}", "{} is not a readable {} archive ({})", "{} is compressed with method {},
    // which this build does not read", "{} is encrypted", "{} is not in {}".
    std::string text() const;
    ErrorKind io_kind() const;
};

// The I/O error with the same kind and text.
Error archive_error_to_io(ArchiveError error);

template <class T>
using ArchiveResult = std::expected<T, ArchiveError>;

struct InZip;     // a zip member: its central-directory record and its once-made Deflate stream
struct InTar {    // a plain tar member, read straight from the archive file
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
struct InStream {  // a member of a decompressed stream (tar.gz, gzip)
    std::uint64_t start = 0;
    std::shared_ptr<internal::DeflateStream> stream;
    std::optional<std::uint64_t> size;
};
using MemberData = std::variant<std::shared_ptr<InZip>, InTar, InStream>;

struct ArchiveMember {
    std::optional<std::uint64_t> size;  // known for zip, tar and tar.gz members; not for gzip
    std::string name;                   // slash-separated path inside the archive
    MemberData data;
};

struct Archive {
    std::filesystem::path path;  // as given to open_archive
    std::vector<ArchiveMember> members;  // in archive order
    std::shared_ptr<ReadAt> source;      // the archive file; positional reads only
    std::uint64_t source_len = 0;        // its size when it was opened
    std::unordered_map<std::string, std::size_t> index;  // exact name to the last member of that name
    ArchiveKind kind = ArchiveKind::None;
};

// Opens `path` by the kind its name gives and lists its members, or returns the cached Archive
// when the file's size and last write time are unchanged. Failures are not cached.
ArchiveResult<std::shared_ptr<const Archive>> open_archive(const std::filesystem::path& path);

// The member named `name`: exactly, else the first whose name equals it with ASCII case ignored.
const ArchiveMember* archive_find_member(const Archive& archive, std::string_view name);

// A seekable reader over one member's bytes.
class MemberReader final : public MediaReader {
public:
    MemberReader(MemberReader&&) noexcept;
    MemberReader& operator=(MemberReader&&) noexcept;
    ~MemberReader() override;

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    // A position before 0 or past the u64 range fails with "seek before the start of the member".
    Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override { return len(); }
    // The member's length; for a gzip member the first call decodes the whole stream once.
    Result<std::uint64_t> len();
    std::uint64_t position() const { return position_; }

private:
    friend struct internal::MemberAccess;
    struct Stored {
        std::shared_ptr<ReadAt> source;
        std::uint64_t base = 0;
        std::uint64_t size = 0;
    };
    struct Inflated;
    explicit MemberReader(Stored stored);
    explicit MemberReader(std::unique_ptr<Inflated> inflated);

    std::optional<Stored> stored_;
    std::unique_ptr<Inflated> inflated_;
    std::uint64_t position_ = 0;
};

// Opens a reader at position 0 over `member` of `archive`.
ArchiveResult<MemberReader> read_archive_member(const Archive& archive, const ArchiveMember& member);

enum class EntryKind : std::uint8_t {
    File = 0,
    Folder = 1,
    LinkedFolder = 2,  // a link whose target is a folder or cannot be looked up
};

struct DirEntry {
    std::filesystem::path path;
    EntryKind kind = EntryKind::File;
    bool operator==(const DirEntry&) const = default;
};

// The direct children of the folder `prefix` inside the archive (leading slashes ignored, the
// empty prefix is the top level), in the order of the members that first show them. A child
// named "." or "..", or an empty one, is never listed: a member name cannot lead outside the
// archive's path.
std::vector<DirEntry> list_archive_folder(const Archive& archive, std::string_view prefix);

}  // namespace nuvra::input::archive
