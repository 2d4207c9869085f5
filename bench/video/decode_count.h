// Decodes a whole video file through the FFmpeg decoder backend (demultiplexer thread, decoder
// writing into pool memory) and counts the pictures; each picture may be handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "video/decoder_backend.h"

namespace nuvra::bench {

struct DecodeCount {
    std::uint64_t pictures = 0;
    std::uint64_t bytes = 0;
    std::string error;
};

using PictureSink = std::function<void(ffmpeg_util::DecodedFrame&& picture)>;

// `pool`: where the decoder writes (null: its own); `sink`: takes every picture (else dropped);
// `limit`: stop after this many pictures (0: the whole file).
inline DecodeCount decode_file(const std::string& path, std::shared_ptr<ffmpeg_util::FramePool> pool = nullptr,
                               const PictureSink& sink = {}, std::uint64_t limit = 0) {
    DecodeCount count;
    auto backend = video::open_file_backend(video::OpenRequest{.locator = path},
                                            video::DecodeOptions{.hw = ffmpeg_util::HwDecode::Software, .pool = std::move(pool)});
    if (!backend) {
        count.error = backend.error().text();
        return count;
    }
    while (limit == 0 || count.pictures < limit) {
        auto next = video::decoder_next_frame(**backend);
        if (!next) {
            count.error = next.error().message;
            break;
        }
        if (std::holds_alternative<video::EndOfStream>(*next)) break;
        if (auto* frame = std::get_if<ffmpeg_util::DecodedFrame>(&*next)) {
            ++count.pictures;
            count.bytes += frame->planes[0].buffer.size();
            if (sink) sink(std::move(*frame));
        }
    }
    return count;
}

}  // namespace nuvra::bench
