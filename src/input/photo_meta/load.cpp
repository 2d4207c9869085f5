// Loading the facts of one photo from its four sources.
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "core/fd.h"
#include "input/archive/path_forms.h"
#include "input/isobmff/isobmff.h"
#include "input/photo_meta/photo_meta.h"
#include "logging/logging.h"

namespace nuvra::input::photo_meta {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "nuvra::input::photo_meta";
constexpr std::size_t kLargestPacket = 1u << 20;

// A side file's bytes, read to at most one byte past the cap; nothing when it cannot be read.
std::optional<Bytes> read_side_file(const fs::path& file) {
    auto fd = open_fd(file, O_RDONLY);
    if (!fd) return std::nullopt;
    Bytes out(kLargestPacket + 1);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = read(fd->get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    if (done > kLargestPacket) {
        NUVRA_LOG_WARN(kLog, "photo metadata: {} is past {} bytes; ignored", file.string(), kLargestPacket);
        return std::nullopt;
    }
    return out;
}

// The TIFF file's XMP packet: the IFD0 entry with tag 700 points at it in the file.
std::optional<Bytes> tiff_packet(MediaReader& reader, std::span<const std::uint8_t> head) {
    if (head.size() < 8) return std::nullopt;
    const bool is_little_endian = head[0] == 'I' && head[1] == 'I';
    if (!is_little_endian && !(head[0] == 'M' && head[1] == 'M')) return std::nullopt;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return is_little_endian ? head[at] | head[at + 1] << 8 : head[at] << 8 | head[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return is_little_endian ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return std::nullopt;
    const std::uint64_t ifd0 = u32(4);
    if (ifd0 + 2 > head.size()) return std::nullopt;
    const std::uint32_t count = u16(static_cast<std::size_t>(ifd0));
    if (count < 1 || count > 200 || ifd0 + 2 + 12ull * count > head.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(ifd0 + 2 + 12ull * i);
        if (u16(at) != 700) continue;
        const std::uint32_t length = u32(at + 4);
        if (length < 5) return std::nullopt;
        return read_block_at(reader, u32(at + 8), length);
    }
    return std::nullopt;
}

// iTXt data: the XMP keyword and its NUL, compression flag 0, method, then language and translated
// keyword each ended by a NUL; the packet is the rest.
std::optional<Bytes> png_packet(MediaReader& reader) {
    auto chunk = find_png_chunk(reader, "iTXt", false);
    constexpr std::string_view kKeyword("XML:com.adobe.xmp\0", 18);
    if (!chunk || chunk->size() < kKeyword.size() + 2 ||
        !std::equal(kKeyword.begin(), kKeyword.end(), chunk->begin(), [](char a, std::uint8_t b) {
            return static_cast<std::uint8_t>(a) == b;
        }) ||
        (*chunk)[18] != 0) {
        return std::nullopt;
    }
    auto at = chunk->begin() + 20;
    for (int field = 0; field < 2; ++field) {
        at = std::find(at, chunk->end(), std::uint8_t{0});
        if (at == chunk->end()) return std::nullopt;
        ++at;
    }
    return Bytes(at, chunk->end());
}

std::optional<Bytes> embedded_packet(PhotoContainer container, MediaReader& reader, const std::optional<Bytes>& exif) {
    switch (container) {
        case PhotoContainer::Jpeg: {
            constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
            return find_jpeg_app1(reader, std::span(reinterpret_cast<const std::uint8_t*>(kSignature.data()), kSignature.size()));
        }
        case PhotoContainer::Tiff: return exif ? tiff_packet(reader, *exif) : std::nullopt;
        case PhotoContainer::Png: return png_packet(reader);
        case PhotoContainer::WebP: return find_riff_chunk(reader, "XMP ");
        case PhotoContainer::Isobmff: return isobmff::find_isobmff_xmp_item(reader);
    }
    return std::nullopt;
}

}  // namespace

PhotoFacts load_photo_facts(const fs::path& path) {
    PhotoFacts facts;
    fs::path appended = path;
    appended += ".xmp";
    fs::path replaced = path;
    replaced.replace_extension("xmp");
    for (const fs::path& side : {appended, replaced}) {
        if (const auto packet = read_side_file(side)) fill_missing_facts(facts, parse_photo_xmp(decode_xmp_text(*packet)));
    }
    auto reader = archive::open_media_reader(path);
    if (!reader) return facts;
    const auto container = sniff_photo_container(**reader);
    if (!container) return facts;
    const auto exif = find_exif_block(*container, **reader);
    if (exif) fill_missing_facts(facts, read_exif_facts(*exif));
    if (const auto packet = embedded_packet(*container, **reader, exif)) {
        fill_missing_facts(facts, parse_photo_xmp(decode_xmp_text(*packet)));
    }
    return facts;
}

void photo_meta_task(const fs::path& path, Sender<PhotoFacts> sender) { sender.send(load_photo_facts(path)); }

}  // namespace nuvra::input::photo_meta
