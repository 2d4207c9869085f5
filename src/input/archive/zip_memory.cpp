// In-memory zip extraction over the shared central-directory walk.
#include "input/archive/zip_memory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "input/archive/internal/formats.h"

namespace nuvra::input::archive {

namespace {

class MemoryReadAt final : public ReadAt {
public:
    explicit MemoryReadAt(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Result<std::size_t> read_at(std::uint64_t position, std::span<std::uint8_t> buffer) override {
        if (position >= bytes_.size()) return std::size_t{0};
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_.size() - position));
        std::memcpy(buffer.data(), bytes_.data() + position, n);
        return n;
    }
    Result<std::uint64_t> len() override { return std::uint64_t{bytes_.size()}; }

private:
    std::span<const std::uint8_t> bytes_;
};

constexpr std::uint32_t kLocalSignature = 0x04034B50;

// Raw Deflate into at most `cap` bytes; the error text of zlib on a rejected stream.
std::optional<std::string> inflate_capped(std::span<const std::uint8_t> in, std::uint64_t cap, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::string("the decompressor cannot start");
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
    std::size_t fed = z.avail_in;
    std::optional<std::string> error;
    std::uint8_t chunk[65536];
    while (out.size() < cap) {
        z.next_out = chunk;
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof chunk, cap - out.size()));
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (z.next_out - chunk));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed < in.size()) {
            const std::size_t more = std::min<std::size_t>(in.size() - fed, std::numeric_limits<uInt>::max());
            z.next_in = const_cast<Bytef*>(in.data() + fed);
            z.avail_in = static_cast<uInt>(more);
            fed += more;
            continue;
        }
        if (rc != Z_OK) {
            error = z.msg != nullptr ? std::string(z.msg) : (rc == Z_BUF_ERROR ? std::string("the stream is cut short") : fmt::format("zlib error {}", rc));
            break;
        }
    }
    inflateEnd(&z);
    return error;
}

}  // namespace

std::optional<std::vector<ZipEntry>> read_zip_entries(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes::le32(bytes, 0) != kLocalSignature) return std::nullopt;
    MemoryReadAt source(bytes);
    auto records = internal::read_zip_central_directory(source, bytes.size());
    if (!records) return std::nullopt;
    std::vector<ZipEntry> entries;
    entries.reserve(records->size());
    for (internal::ZipRecord& record : *records) {
        entries.push_back(ZipEntry{.name = std::move(record.name),
                                   .compressed_size = record.compressed_size,
                                   .uncompressed_size = record.uncompressed_size,
                                   .local_header_offset = record.local_header_offset,
                                   .method = record.method});
    }
    return entries;
}

ZipExtract extract_zip_entry(std::span<const std::uint8_t> bytes, const ZipEntry& entry, std::uint64_t cap) {
    const std::uint64_t at = entry.local_header_offset;
    if (at > bytes.size() || bytes.size() - at < 30 || bytes::le32(bytes, at) != kLocalSignature) return std::nullopt;
    const std::uint64_t start = at + 30 + bytes::le16(bytes, at + 26) + bytes::le16(bytes, at + 28);
    if (start > bytes.size() || entry.compressed_size > bytes.size() - start) return std::nullopt;
    const auto data = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.compressed_size));
    std::vector<std::uint8_t> out;
    if (entry.method == 0) {
        out.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(data.size(), cap)));
    } else if (entry.method == 8) {
        if (auto error = inflate_capped(data, cap, out)) return ZipBadMember{entry.name, std::move(*error)};
    } else {
        return ZipUnsupportedMethod{entry.name, entry.method};
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

ZipRead read_zip_directory(std::span<const std::uint8_t> bytes, std::uint64_t cap) {
    auto entries = read_zip_entries(bytes);
    if (!entries) return ZipNotZip{};
    std::vector<ZipMember> members;
    for (const ZipEntry& entry : *entries) {
        if (entry.uncompressed_size > cap) continue;
        ZipExtract data = extract_zip_entry(bytes, entry, cap);
        if (auto* m = std::get_if<ZipUnsupportedMethod>(&data)) return std::move(*m);
        if (auto* b = std::get_if<ZipBadMember>(&data)) return std::move(*b);
        auto& bytes_of_member = std::get<0>(data);
        if (!bytes_of_member) continue;
        members.push_back(ZipMember{entry.name, std::move(*bytes_of_member)});
    }
    return members;
}

std::string zip_read_error_text(const ZipRead& read) {
    if (std::holds_alternative<ZipNotZip>(read)) return "not a zip archive";
    if (const auto* m = std::get_if<ZipUnsupportedMethod>(&read)) {
        return fmt::format("zip member {} uses compression method {}, which this build does not read", m->name, m->method);
    }
    if (const auto* b = std::get_if<ZipBadMember>(&read)) return fmt::format("zip member {} does not decompress: {}", b->name, b->error);
    return {};
}

std::optional<std::string> zip_first_member_usd_name(std::span<const std::uint8_t> head) {
    if (head.size() < 28 || bytes::le32(head, 0) != kLocalSignature) return std::nullopt;
    const std::size_t length = bytes::le16(head, 26);
    if (head.size() < 30 + length) return std::nullopt;
    std::string name = utf8::sanitize({reinterpret_cast<const char*>(head.data() + 30), length});
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (name.ends_with(".usd") || name.ends_with(".usda") || name.ends_with(".usdc")) return name;
    return std::nullopt;
}

}  // namespace nuvra::input::archive
