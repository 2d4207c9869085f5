// Sample-depth probes of picture files for the source information panel: they read only headers,
// never fail loudly (every read, seek or format problem gives nothing) and release the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "input/image/internal/byte_source.h"
#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// A JPEG's sample precision (Integer, bits) from its first frame header: a walk over the markers
// from byte 2 (the caller has seen FF D8), at most 1,024 of them, skipping each segment with one
// seek; nothing at a scan or end-of-image marker, a byte other than FF where a marker starts, a
// segment length below 2, or a read error.
std::optional<SourceBitDepth> jpeg_sample_precision(std::unique_ptr<ByteSource> reader);

// The file's sample depth for the source information panel, from its first bytes (PNG IHDR,
// BMP, WebP, Radiance) or its header (JPEG frame, OpenEXR channels, TIFF sample format); none
// when it cannot tell.
SourceBitDepth file_sample_depth(const std::filesystem::path& path);
// The same for a picture's encoded bytes.
SourceBitDepth probe_sample_format(std::span<const std::uint8_t> bytes);

// An OpenEXR file's sample depth from the first header's channel list: the widest counted
// channel (colour channels R, G, B, Y when there are any, else every channel but A), the later
// one winning a tie; unsigned integers are Integer 32, halves Float 16, floats Float 32.
std::optional<SourceBitDepth> exr_sample_depth(std::unique_ptr<ByteSource> reader);

}  // namespace nuvra::input::image
