// The files of a DVD-Video disc as the navigation side sees them: the VIDEO_TS folder of a folder
// on disk or of a disc image (read through the UDF reader), an IFO file read whole, the rule that
// falls back from an .IFO file to its .BUP copy, and the errors every IFO reader shares. IFO
// numbers are big-endian; table pointers count 2,048-byte sectors from the file's first byte.
// Plain functions; any thread. Log target nuvra::video::dvd, lines begin "dvd: ".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "input/udf/udf.h"

namespace nuvra::video::dvd {

inline constexpr const char* kLogTarget = "nuvra::video::dvd";
inline constexpr std::uint64_t kSector = 2048;
// No IFO file of a real disc comes near this; larger "IFO" files are refused unread.
inline constexpr std::uint64_t kLargestIfo = 16u << 20;

struct DiscFile {
    std::string name;                 // upper-cased ASCII, e.g. VTS_01_0.IFO
    std::filesystem::path container;  // the file itself, or the disc image
    std::vector<input::udf::Extent> extents;
};

struct IfoError {
    enum class Kind : std::uint8_t { NotA, OutsideFile, Invalid };
    Kind kind = Kind::Invalid;
    std::string table;    // NotA: the expected identifier
    std::string message;  // Invalid only
    // "not a {what} file", "{table} lies outside the file", "{table}: {message}".
    std::string text() const;
    static IfoError not_a(std::string what) { return {Kind::NotA, std::move(what), {}}; }
    static IfoError outside(std::string table) { return {Kind::OutsideFile, std::move(table), {}}; }
    static IfoError invalid(std::string table, std::string message) {
        return {Kind::Invalid, std::move(table), std::move(message)};
    }
};
template <class T>
using IfoResult = std::expected<T, IfoError>;

struct DiscError {
    enum class Kind : std::uint8_t {
        Ifo, NoDvdVideo, Image, Missing, Io, NoPlayableTitle, ReadFailed, StreamOpenFailed,
        CopyProtected,  // CSS-scrambled VOBs, which the player does not decrypt
    };
    Kind kind = Kind::NoPlayableTitle;
    std::string subject;  // Ifo, Missing: the file; NoDvdVideo, Image: the path; Io: what
    IfoError ifo;
    input::udf::UdfError udf;
    std::string detail;  // Io, ReadFailed, StreamOpenFailed: the cause's text; NoPlayableTitle: the title sets' failures
    std::string text() const;
};
template <class T>
using DiscResult = std::expected<T, DiscError>;

// A view of IFO bytes with the table name used in messages; it runs to the end of the file.
struct IfoTable {
    std::span<const std::uint8_t> bytes;
    std::string name;
    std::size_t size() const { return bytes.size(); }
};

// The VIDEO_TS files of a folder (that is or holds VIDEO_TS) or of a disc image.
DiscResult<std::vector<DiscFile>> list_disc_files(const std::filesystem::path& path);
// All extents of a file joined in order; above 16 MiB: InvalidData "larger than any IFO file".
Result<std::vector<std::uint8_t>> read_disc_file(const DiscFile& file);

using IfoParser = std::function<IfoResult<void>(std::span<const std::uint8_t>)>;
// Reads base + ".IFO", else base + ".BUP", and parses it; each failure is logged as a warning.
DiscResult<void> read_ifo_with_backup(const std::vector<DiscFile>& files, const std::string& base, const IfoParser& parse);

// A VOBU address map whose start sector stands at `pointer_offset` of the file.
IfoResult<std::vector<std::uint32_t>> read_vobu_map(const IfoTable& file, std::size_t pointer_offset,
                                                     const std::string& name);

// Checked big-endian reads inside an IFO view: nothing read past the end.
inline bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t length) {
    return at <= bytes.size() && length <= bytes.size() - at;
}

}  // namespace nuvra::video::dvd
