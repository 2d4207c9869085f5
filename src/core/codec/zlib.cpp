#include <zlib.h>

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "core/codec/codec.h"

namespace nuvra::codec {
namespace {

// zlib counts in 32-bit units; larger buffers are fed in pieces.
constexpr std::size_t kMostPerCall = std::numeric_limits<uInt>::max();
constexpr std::size_t kOutputStep = 32 * 1024;

std::string zlib_reason(const z_stream& stream, int code) {
    if (stream.msg) return stream.msg;
    return fmt::format("zlib error {}", code);
}

}  // namespace

Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int level) {
    z_stream stream{};
    if (const int code = deflateInit(&stream, level); code != Z_OK) {
        return fail(ErrorKind::Other, zlib_reason(stream, code));
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), kMostPerCall))));
    std::size_t in_offset = 0;
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        if (stream.avail_in == 0 && in_offset < bytes.size()) {
            const std::size_t piece = std::min(bytes.size() - in_offset, kMostPerCall);
            stream.next_in = const_cast<Bytef*>(bytes.data() + in_offset);  // zlib only reads it
            stream.avail_in = static_cast<uInt>(piece);
            in_offset += piece;
        }
        if (stream.total_out == out.size()) out.resize(out.size() + kOutputStep);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(std::min(out.size() - stream.total_out, kMostPerCall));
        code = deflate(&stream, in_offset == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            const std::string reason = zlib_reason(stream, code);
            deflateEnd(&stream);
            return fail(ErrorKind::Other, reason);
        }
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::expected<std::vector<std::uint8_t>, InflateError> zlib_inflate(std::span<const std::uint8_t> stream_bytes,
                                                                    std::size_t max_output) {
    z_stream stream{};
    if (const int code = inflateInit(&stream); code != Z_OK) {
        return std::unexpected(InflateError{.detail = zlib_reason(stream, code)});
    }
    std::vector<std::uint8_t> out;
    std::size_t in_offset = 0;
    std::size_t produced = 0;
    int code = Z_OK;
    // One byte of room past the cap tells a stream that ends exactly at the cap from a longer one.
    const std::size_t room = max_output == std::numeric_limits<std::size_t>::max() ? max_output : max_output + 1;
    while (code != Z_STREAM_END) {
        if (stream.avail_in == 0 && in_offset < stream_bytes.size()) {
            const std::size_t piece = std::min(stream_bytes.size() - in_offset, kMostPerCall);
            stream.next_in = const_cast<Bytef*>(stream_bytes.data() + in_offset);  // zlib only reads it
            stream.avail_in = static_cast<uInt>(piece);
            in_offset += piece;
        }
        if (produced == out.size()) out.resize(std::min(room, out.size() + std::max(kOutputStep, out.size() / 2)));
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMostPerCall));
        const uInt before = stream.avail_out;
        code = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        if (produced > max_output) {
            inflateEnd(&stream);
            return std::unexpected(InflateError{.is_too_large = true});
        }
        if (code == Z_BUF_ERROR && stream.avail_in == 0 && in_offset == stream_bytes.size()) {
            inflateEnd(&stream);
            return std::unexpected(InflateError{.detail = "the zlib stream ends early"});
        }
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            const std::string reason = code == Z_NEED_DICT ? "the zlib stream needs a dictionary" : zlib_reason(stream, code);
            inflateEnd(&stream);
            return std::unexpected(InflateError{.detail = reason});
        }
    }
    inflateEnd(&stream);
    out.resize(produced);
    return out;
}

}  // namespace nuvra::codec
