// A MediaReader over bytes in memory, for the fuzz targets.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "input/archive/media_reader.h"

namespace nuvra::input::fuzz {

class MemoryReader final : public archive::MediaReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (position_ >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - position_);
        std::memcpy(buffer.data(), bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    Result<std::uint64_t> seek(archive::SeekOrigin origin, std::int64_t offset) override {
        auto position = archive::seek_target(origin, offset, position_,
                                             [&] { return Result<std::uint64_t>(bytes_.size()); }, "seek before the start");
        if (position) position_ = *position;
        return position;
    }
    Result<std::uint64_t> stream_len() override { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace nuvra::input::fuzz
