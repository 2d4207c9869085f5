#include "video/dvd/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"

namespace nuvra::video::dvd {
namespace {

namespace fs = std::filesystem;
using input::udf::Extent;

std::string upper(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = ascii::to_upper(c);
    return out;
}

bool holds_video_ts_ifo(const std::vector<DiscFile>& files) {
    return std::ranges::any_of(files, [](const DiscFile& f) { return f.name == "VIDEO_TS.IFO" || f.name == "VIDEO_TS.BUP"; });
}

DiscError io_error(std::string what, std::string detail) {
    DiscError error{.kind = DiscError::Kind::Io};
    error.subject = std::move(what);
    error.detail = std::move(detail);
    return error;
}

DiscError no_dvd(const fs::path& path) {
    DiscError error{.kind = DiscError::Kind::NoDvdVideo};
    error.subject = path.string();
    return error;
}

// The plain files of a folder (no folders, no links), with upper-cased names.
DiscResult<std::vector<DiscFile>> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(io_error(folder.string(), ec.message()));
    std::vector<DiscFile> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(io_error(folder.string(), ec.message()));
        const fs::path& path = it->path();
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) continue;
        const std::string name = path.filename().string();
        if (!utf8::is_valid(name)) continue;
        files.push_back(DiscFile{upper(name), path, {Extent{0, static_cast<std::uint64_t>(info.st_size)}}});
    }
    return files;
}

DiscResult<std::vector<DiscFile>> list_folder_disc(const fs::path& path) {
    auto files = list_folder(path);
    if (!files) return files;
    if (holds_video_ts_ifo(*files)) return files;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 8 || !utf8::is_valid(name) || !ascii::iequals(name, "video_ts")) continue;
        struct stat info {};
        if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        auto inner = list_folder(it->path());
        if (inner && holds_video_ts_ifo(*inner)) return inner;
        return std::unexpected(no_dvd(path));
    }
    return std::unexpected(no_dvd(path));
}

DiscResult<std::vector<DiscFile>> list_image_disc(const fs::path& path) {
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return std::unexpected(io_error(path.string(), reader.error().text()));
    const auto image_error = [&](input::udf::UdfError udf) {
        DiscError error{.kind = DiscError::Kind::Image};
        error.subject = path.string();
        error.udf = std::move(udf);
        return std::unexpected(std::move(error));
    };
    auto volume = input::udf::udf_read_volume(std::move(*reader));
    if (!volume) return image_error(volume.error());
    auto root = input::udf::udf_read_file_entry(*volume, volume->root_block);
    if (!root) return image_error(root.error());
    auto entries = input::udf::udf_read_directory(*volume, root->extents);
    if (!entries) return image_error(entries.error());
    const auto folder = std::ranges::find_if(*entries, [](const input::udf::UdfEntry& e) {
        return e.is_folder && e.name.size() == 8 && ascii::iequals(e.name, "video_ts");
    });
    if (folder == entries->end()) return std::unexpected(no_dvd(path));
    auto inner = input::udf::udf_read_directory(*volume, folder->extents);
    if (!inner) return image_error(inner.error());
    std::vector<DiscFile> files;
    for (input::udf::UdfEntry& entry : *inner) {
        if (entry.is_folder) continue;
        files.push_back(DiscFile{upper(entry.name), path, std::move(entry.extents)});
    }
    if (!holds_video_ts_ifo(files)) return std::unexpected(no_dvd(path));
    return files;
}

}  // namespace

std::string IfoError::text() const {
    switch (kind) {
        case Kind::NotA: return "not a " + table + " file";
        case Kind::OutsideFile: return table + " lies outside the file";
        case Kind::Invalid: return table + ": " + message;
    }
    return {};
}

std::string DiscError::text() const {
    switch (kind) {
        case Kind::Ifo: return subject + ": " + ifo.text();
        case Kind::NoDvdVideo: return subject + " is no DVD-Video disc";
        case Kind::Image: return subject + ": " + udf.text();
        case Kind::Missing: return subject + " is missing";
        case Kind::Io: return subject + ": " + detail;
        case Kind::NoPlayableTitle:
            return detail.empty() ? "the disc holds no playable title" : "the disc holds no playable title (" + detail + ")";
        case Kind::ReadFailed: return "reading the title failed: " + detail;
        case Kind::StreamOpenFailed: return "opening the title stream failed: " + detail;
        case Kind::CopyProtected: return "the DVD is copy-protected";
    }
    return {};
}

DiscResult<std::vector<DiscFile>> list_disc_files(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::status(path, ec))) return list_image_disc(path);
    return list_folder_disc(path);
}

Result<std::vector<std::uint8_t>> read_disc_file(const DiscFile& file) {
    std::uint64_t total = 0;
    for (const Extent& extent : file.extents) {
        if (extent.length > kLargestIfo || total + extent.length > kLargestIfo)
            return fail(ErrorKind::InvalidData, "larger than any IFO file");
        total += extent.length;
    }
    auto reader = input::archive::open_media_reader(file.container);
    if (!reader) return std::unexpected(reader.error());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (const Extent& extent : file.extents) {
        if (auto at = input::archive::seek_to(**reader, extent.offset); !at) return std::unexpected(at.error());
        const std::size_t start = bytes.size();
        bytes.resize(start + extent.length);
        auto got = input::archive::read_exact(**reader, std::span(bytes).subspan(start));
        if (!got) return std::unexpected(got.error());
    }
    return bytes;
}

DiscResult<void> read_ifo_with_backup(const std::vector<DiscFile>& files, const std::string& base, const IfoParser& parse) {
    std::optional<DiscError> first_error;
    for (const char* suffix : {".IFO", ".BUP"}) {
        const std::string name = base + suffix;
        const auto file = std::ranges::find_if(files, [&](const DiscFile& f) { return f.name == name; });
        if (file == files.end()) continue;
        DiscError error;
        if (auto bytes = read_disc_file(*file); !bytes) {
            error = io_error(name, bytes.error().text());
        } else if (auto parsed = parse(*bytes); !parsed) {
            error = DiscError{.kind = DiscError::Kind::Ifo};
            error.subject = name;
            error.ifo = parsed.error();
        } else {
            return {};
        }
        NUVRA_LOG_WARN(kLogTarget, "{}", error.text());
        if (!first_error) first_error = std::move(error);
    }
    if (first_error) return std::unexpected(std::move(*first_error));
    DiscError missing{.kind = DiscError::Kind::Missing};
    missing.subject = base + ".IFO";
    return std::unexpected(std::move(missing));
}

IfoResult<std::vector<std::uint32_t>> read_vobu_map(const IfoTable& file, std::size_t pointer_offset,
                                                     const std::string& name) {
    if (!fits(file.bytes, pointer_offset, 4)) return std::unexpected(IfoError::outside(file.name));
    const std::uint64_t start = std::uint64_t{bytes::be32(file.bytes, pointer_offset)} * kSector;
    if (start == 0) return std::vector<std::uint32_t>{};
    if (start >= file.size() || file.size() - start < 4) return std::unexpected(IfoError::outside(name));
    const auto map = file.bytes.subspan(start);
    const std::uint32_t last = bytes::be32(map, 0);
    const std::uint64_t count = last < 3 ? 0 : (std::uint64_t{last} - 3) / 4;
    if ((map.size() - 4) / 4 < count) return std::unexpected(IfoError::invalid(name, "more entries than the file holds"));
    std::vector<std::uint32_t> entries(count);
    for (std::uint64_t i = 0; i < count; ++i) entries[i] = bytes::be32(map, 4 + 4 * i);
    return entries;
}

}  // namespace nuvra::video::dvd
