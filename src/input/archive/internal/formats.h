// The member walkers of the archive formats: the zip central directory (with Zip64), the tar
// header walk (ustar prefix, GNU long names, pax headers) and the gzip member header. They read
// headers only, never member data. Used by the archive index and its tests; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::archive::internal {

// Why a walker could not list an archive: a reason text ("no end of central directory"), or the
// I/O error of reading it.
struct FormatError {
    std::optional<std::string> reason;
    Error io;

    static FormatError because(std::string text) { return FormatError{std::move(text), {}}; }
    static FormatError of_io(Error error) { return FormatError{std::nullopt, std::move(error)}; }
};
template <class T>
using FormatResult = std::expected<T, FormatError>;

// One file member of a zip archive's central directory.
struct ZipRecord {
    std::string name;                     // slash-separated, UTF-8
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;  // already corrected by data placed before the archive
    std::uint16_t method = 0;
    bool is_encrypted = false;
};

// Lists the file members of a zip archive from its central directory; `source_len` is the
// archive's length. A directory that breaks off after valid headers lists what came before.
FormatResult<std::vector<ZipRecord>> read_zip_central_directory(ReadAt& source, std::uint64_t source_len);

// Decodes a zip member name that is not marked as UTF-8 (IBM PC code page 437).
std::string decode_cp437(std::span<const std::uint8_t> bytes);

struct TarRecord {
    std::string name;
    std::uint64_t data_offset = 0;  // in the archive file, or in the decompressed stream
    std::uint64_t size = 0;
};

// Reads exactly buffer.size() bytes at a position; a short read is an UnexpectedEof error.
using ReadExactAt = std::function<Result<void>(std::uint64_t position, std::span<std::uint8_t> buffer)>;

// Walks the 512-byte headers of a tar stream. Damage after the first member ends the list there.
FormatResult<std::vector<TarRecord>> read_tar(const ReadExactAt& read);

struct GzipHeader {
    std::optional<std::string> name;  // the file name stored in the header
    std::uint64_t data_offset = 0;    // first byte of the Deflate data
    std::uint64_t data_length = 0;    // Deflate bytes up to the 8-byte trailer
};

// Reads the header of the first gzip member of a file of length `source_len`.
FormatResult<GzipHeader> read_gzip_header(ReadAt& source, std::uint64_t source_len);

}  // namespace nuvra::input::archive::internal
