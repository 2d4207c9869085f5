// Member readers: stored data read by position from the archive file, Deflate data through the
// member's shared stream.
#include <algorithm>
#include <array>
#include <limits>

#include "core/byte_order.h"
#include "input/archive/archive.h"
#include "input/archive/internal/members.h"

namespace nuvra::input::archive {

struct MemberReader::Inflated {
    std::optional<std::uint64_t> size;
    internal::DeflateReader reader;
    std::uint64_t start = 0;  // the member's first byte in the decompressed stream
};

MemberReader::MemberReader(Stored stored) : stored_(std::move(stored)) {}
MemberReader::MemberReader(std::unique_ptr<Inflated> inflated) : inflated_(std::move(inflated)) {}
MemberReader::MemberReader(MemberReader&&) noexcept = default;
MemberReader& MemberReader::operator=(MemberReader&&) noexcept = default;
MemberReader::~MemberReader() = default;

namespace internal {

MemberData make_zip_member(ZipRecord record) {
    auto zip = std::make_shared<InZip>();
    zip->record = std::move(record);
    return zip;
}

MemberReader MemberAccess::stored(std::shared_ptr<ReadAt> source, std::uint64_t base, std::uint64_t size) {
    return MemberReader(MemberReader::Stored{std::move(source), base, size});
}

Result<MemberReader> MemberAccess::inflated(std::shared_ptr<DeflateStream> stream, std::uint64_t start,
                                            std::optional<std::uint64_t> size) {
    auto reader = DeflateReader::at_start(std::move(stream));
    if (!reader) return std::unexpected(reader.error());
    return MemberReader(std::make_unique<MemberReader::Inflated>(
        MemberReader::Inflated{size, std::move(*reader), start}));
}

Result<MemberReader> whole_stream_reader(std::shared_ptr<DeflateStream> stream) {
    return MemberAccess::inflated(std::move(stream), 0, std::nullopt);
}

}  // namespace internal

namespace {

constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::array<std::uint8_t, 4> kLocalSignature = {0x50, 0x4B, 0x03, 0x04};

ArchiveResult<MemberReader> open_zip_member(const Archive& archive, const ArchiveMember& member, InZip& zip) {
    const internal::ZipRecord& record = zip.record;
    if (record.is_encrypted) return std::unexpected(ArchiveError::encrypted(member.name));
    std::array<std::uint8_t, kLocalHeaderBytes> header{};
    if (auto read = read_exact_at(*archive.source, record.local_header_offset, header); !read) {
        return std::unexpected(ArchiveError::io_error(archive.path.string(), read.error()));
    }
    if (!std::equal(kLocalSignature.begin(), kLocalSignature.end(), header.begin())) {
        return std::unexpected(ArchiveError::unreadable(archive.path.string(), archive_kind_name(archive.kind),
                                                        "local header expected"));
    }
    // The lengths of the local header's own name and extra field, which may differ from the
    // central directory's.
    const std::uint64_t data = record.local_header_offset + kLocalHeaderBytes + bytes::le16(header, 26) +
                               bytes::le16(header, 28);
    if (record.method == 0) return internal::MemberAccess::stored(archive.source, data, record.uncompressed_size);
    if (record.method != 8) return std::unexpected(ArchiveError::unsupported_method(member.name, record.method));
    std::call_once(zip.stream_once, [&] {
        zip.stream = internal::DeflateStream::create(archive.source, data, record.compressed_size);
    });
    auto reader = internal::MemberAccess::inflated(zip.stream, 0, record.uncompressed_size);
    if (!reader) return std::unexpected(ArchiveError::io_error(archive.path.string(), reader.error()));
    return std::move(*reader);
}

}  // namespace

ArchiveResult<MemberReader> read_archive_member(const Archive& archive, const ArchiveMember& member) {
    if (const auto* stream = std::get_if<InStream>(&member.data)) {
        auto reader = internal::MemberAccess::inflated(stream->stream, stream->start, stream->size);
        if (!reader) return std::unexpected(ArchiveError::io_error(archive.path.string(), reader.error()));
        return std::move(*reader);
    }
    if (const auto* tar = std::get_if<InTar>(&member.data)) {
        return internal::MemberAccess::stored(archive.source, tar->offset, tar->size);
    }
    return open_zip_member(archive, member, *std::get<std::shared_ptr<InZip>>(member.data));
}

Result<std::size_t> MemberReader::read(std::span<std::uint8_t> buffer) {
    if (stored_) {
        if (position_ >= stored_->size) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stored_->size - position_));
        auto got = stored_->source->read_at(stored_->base + position_, buffer.first(n));
        if (got) position_ += *got;
        return got;
    }
    Inflated& in = *inflated_;
    std::size_t n = buffer.size();
    if (in.size) {
        const std::uint64_t remaining = position_ >= *in.size ? 0 : *in.size - position_;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining));
    }
    if (n == 0) return 0;
    const std::uint64_t target = in.start + position_;
    if (target < in.start) return 0;  // past the u64 range: nothing there
    if (target != in.reader.output_position()) {
        if (auto moved = in.reader.seek(target); !moved) return std::unexpected(moved.error());
    }
    auto got = in.reader.read(buffer.first(n));
    if (got) position_ += *got;
    return got;
}

Result<std::uint64_t> MemberReader::seek(SeekOrigin origin, std::int64_t offset) {
    auto position = seek_target(origin, offset, position_, [&] { return len(); }, "seek before the start of the member");
    if (position) position_ = *position;
    return position;
}

Result<std::uint64_t> MemberReader::len() {
    if (stored_) return stored_->size;
    Inflated& in = *inflated_;
    if (in.size) return *in.size;
    std::optional<std::uint64_t> total = in.reader.stream()->total_length();
    if (!total) {
        auto whole = internal::DeflateReader::at_start(in.reader.stream());
        if (!whole) return std::unexpected(whole.error());
        if (auto end = whole->seek(std::numeric_limits<std::uint64_t>::max()); !end) return std::unexpected(end.error());
        total = whole->output_position();
    }
    return *total > in.start ? *total - in.start : 0;
}

}  // namespace nuvra::input::archive
