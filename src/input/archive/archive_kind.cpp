#include "input/archive/archive_kind.h"

#include "core/ascii.h"
#include "core/utf8.h"

namespace nuvra::input::archive {

ArchiveKind archive_kind_of_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return ArchiveKind::None;
    if (ascii::ends_with_nocase(name, ".tar.gz") || ascii::ends_with_nocase(name, ".tgz")) return ArchiveKind::TarGz;
    if (ascii::ends_with_nocase(name, ".gz")) return ArchiveKind::Gzip;
    if (ascii::ends_with_nocase(name, ".tar")) return ArchiveKind::Tar;
    if (ascii::ends_with_nocase(name, ".zip") || ascii::ends_with_nocase(name, ".cbz")) return ArchiveKind::Zip;
    return ArchiveKind::None;
}

std::string_view archive_kind_name(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Zip: return "zip";
        case ArchiveKind::Tar: return "tar";
        case ArchiveKind::TarGz: return "tar.gz";
        case ArchiveKind::Gzip: return "gzip";
        case ArchiveKind::None: break;
    }
    return "supported";
}

}  // namespace nuvra::input::archive
