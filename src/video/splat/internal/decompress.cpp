#include "video/splat/internal/decompress.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>

namespace nuvra::video::splat::detail {
namespace {

constexpr std::size_t kStep = 1 << 20;  // the output grows by this much at a time

// Room for the next piece of output: at most kStep more, never past the limit.
std::size_t grow(std::vector<std::uint8_t>& out, std::size_t used, std::uint64_t limit) {
    const std::uint64_t room = std::min<std::uint64_t>(kStep, limit - used);
    out.resize(used + static_cast<std::size_t>(room));
    return static_cast<std::size_t>(room);
}

Decompressed run_zlib(std::span<const std::uint8_t> input, std::uint64_t limit, int window_bits) {
    Decompressed result;
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) {
        result.error = "the Deflate decoder could not be set up";
        result.is_setup_failure = true;
        return result;
    }
    std::size_t used = 0;
    std::size_t offset = 0;
    int status = Z_OK;
    while (used < limit) {
        const std::size_t room = grow(result.bytes, used, limit);
        z.next_out = result.bytes.data() + used;
        z.avail_out = static_cast<uInt>(room);
        if (z.avail_in == 0 && offset < input.size()) {
            const std::size_t piece = std::min<std::size_t>(input.size() - offset, std::numeric_limits<uInt>::max());
            z.next_in = const_cast<Bytef*>(input.data() + offset);
            z.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        status = inflate(&z, Z_NO_FLUSH);
        used += room - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && z.avail_in == 0 && offset >= input.size()) {
            result.error = "unexpected end of the compressed stream";
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result.error = z.msg ? z.msg : "the compressed stream is damaged";
            break;
        }
    }
    inflateEnd(&z);
    result.bytes.resize(used);
    if (!result.ok()) result.bytes.clear();
    return result;
}

}  // namespace

Decompressed gunzip(std::span<const std::uint8_t> input, std::uint64_t limit) { return run_zlib(input, limit, 16 + 15); }

Decompressed inflate_raw(std::span<const std::uint8_t> input, std::uint64_t limit) {
    return run_zlib(input, limit, -15);
}

Decompressed unzstd(std::span<const std::uint8_t> input, std::uint64_t limit) {
    Decompressed result;
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (!stream) {
        result.error = "the Zstandard decoder could not be set up";
        result.is_setup_failure = true;
        return result;
    }
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    std::size_t used = 0;
    std::size_t last = 0;  // 0 once a frame is complete
    while (used < limit) {
        const std::size_t room = grow(result.bytes, used, limit);
        ZSTD_outBuffer out{result.bytes.data() + used, room, 0};
        last = ZSTD_decompressStream(stream, &out, &in);
        used += out.pos;
        if (ZSTD_isError(last)) {
            result.error = ZSTD_getErrorName(last);
            break;
        }
        if (in.pos == in.size && out.pos < room) {
            if (last != 0) result.error = "unexpected end of the compressed stream";
            break;
        }
    }
    ZSTD_freeDStream(stream);
    result.bytes.resize(used);
    if (!result.ok()) result.bytes.clear();
    return result;
}

Decompressed unxz(std::span<const std::uint8_t> input, std::uint64_t limit) {
    Decompressed result;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&z, std::numeric_limits<std::uint64_t>::max(), 0) != LZMA_OK) {
        result.error = "the xz decoder could not be set up";
        result.is_setup_failure = true;
        return result;
    }
    z.next_in = input.data();
    z.avail_in = input.size();
    std::size_t used = 0;
    while (used < limit) {
        const std::size_t room = grow(result.bytes, used, limit);
        z.next_out = result.bytes.data() + used;
        z.avail_out = room;
        const lzma_ret status = lzma_code(&z, LZMA_FINISH);
        used += room - z.avail_out;
        if (status == LZMA_STREAM_END) break;
        if (status == LZMA_BUF_ERROR) {
            result.error = "unexpected end of the compressed stream";
            break;
        }
        if (status != LZMA_OK) {
            result.error = status == LZMA_FORMAT_ERROR ? "not an xz stream"
                           : status == LZMA_MEM_ERROR  ? "out of memory"
                                                       : "the compressed stream is damaged";
            break;
        }
    }
    lzma_end(&z);
    result.bytes.resize(used);
    if (!result.ok()) result.bytes.clear();
    return result;
}

}  // namespace nuvra::video::splat::detail
