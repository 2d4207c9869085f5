// Decodes a whole video file through the FFmpeg decoder backend (demultiplexer thread, decoder,
// pictures copied into pooled memory) and counts the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "video/decoder_backend.h"

namespace nuvra::bench {

struct DecodeCount {
    std::uint64_t pictures = 0;
    std::uint64_t bytes = 0;
    std::string error;
};

inline DecodeCount decode_file(const std::string& path) {
    DecodeCount count;
    auto backend = video::open_file_backend(video::OpenRequest{.locator = path},
                                            video::DecodeOptions{.hw = ffmpeg_util::HwDecode::Software});
    if (!backend) {
        count.error = backend.error().message;
        return count;
    }
    for (;;) {
        auto next = video::decoder_next_frame(**backend);
        if (!next) {
            count.error = next.error().message;
            break;
        }
        if (std::holds_alternative<video::EndOfStream>(*next)) break;
        if (auto* frame = std::get_if<ffmpeg_util::DecodedFrame>(&*next)) {
            ++count.pictures;
            count.bytes += frame->planes[0].buffer.size();
        }
    }
    return count;
}

}  // namespace nuvra::bench
