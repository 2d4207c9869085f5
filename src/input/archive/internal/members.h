// How the archive index makes member data and readers; shared by the index and the member reader.
#pragma once

#include <memory>
#include <mutex>

#include "input/archive/archive.h"
#include "input/archive/internal/formats.h"
#include "input/archive/internal/inflate.h"

namespace nuvra::input::archive {

// A zip member: its record and the Deflate stream that every open of the member shares, made on
// the first open.
struct InZip {
    internal::ZipRecord record;
    std::once_flag stream_once;
    std::shared_ptr<internal::DeflateStream> stream;  // set once under stream_once, then only read
};

namespace internal {

MemberData make_zip_member(ZipRecord record);

// A reader over the whole decompressed stream (start 0, no size), as the tar walker of a tar.gz
// reads it.
Result<MemberReader> whole_stream_reader(std::shared_ptr<DeflateStream> stream);

// Makes member readers; the one door to MemberReader's constructors.
struct MemberAccess {
    static MemberReader stored(std::shared_ptr<ReadAt> source, std::uint64_t base, std::uint64_t size);
    static Result<MemberReader> inflated(std::shared_ptr<DeflateStream> stream, std::uint64_t start,
                                         std::optional<std::uint64_t> size);
};

}  // namespace internal
}  // namespace nuvra::input::archive
