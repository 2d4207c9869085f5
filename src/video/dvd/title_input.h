// A DVD title or stretch as an FFmpeg input: its virtual name under the disc path ("nuvra-dvd-
// title-3.vob", "nuvra-dvd-stretch-t1-2-0-1-5-1.vob"), and the input itself, demultiplexed by
// FFmpeg's MPEG program stream demuxer from a StretchReader, with the DVD subtitle streams given
// their palette and size. Any thread; one input is read by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_util/media_input.h"
#include "video/dvd/navigator.h"

namespace nuvra::video::dvd {

struct VirtualName {
    std::filesystem::path disc_path;
    DvdRequest request;
};
std::optional<VirtualName> parse_dvd_virtual_name(const std::filesystem::path& path);
std::string dvd_virtual_name(const DvdRequest& request);

// The 16 palette entries as 0xRRGGBB.
std::array<std::uint32_t, 16> palette_rgb(const Palette& palette);
// "size: 720x480\npalette: rrggbb, ...\n".
std::string subtitle_extradata(const ResolvedPosition& position);

struct TitleInput {
    ffmpeg_util::MediaInput input;
    std::vector<std::uint16_t> stream_ids;
    std::map<std::uint32_t, std::string> languages;
    std::vector<DiscTitle> titles;
    std::vector<std::uint64_t> chapters;
    ResolvedRequest resolved;
};

// Opens a title or stretch of the disc at `disc_path` (folder or image).
DiscResult<TitleInput> dvd_title_streams(const std::filesystem::path& disc_path, const DvdRequest& request,
                                         std::shared_ptr<std::atomic<bool>> stop_flag = nullptr);

}  // namespace nuvra::video::dvd
