// src/video/splat/sog/lod/lod.h: the SOG level-of-detail reader. A folder with "lod-meta.json"
// names chunk folders (each a plain SOG scene) and a tree whose leaves give, level by level, the
// primitive ranges that stand for their part of the scene; the finest level within the splat
// limit is read, chunk by chunk, into one cloud. Runs on the caller's thread. Log target
// nuvra::video::splat::sog::lod.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "video/splat/sog/sog.h"

namespace nuvra::video::splat::sog {

std::expected<SplatCloud, SogError> read_sog_lod(const std::filesystem::path& folder, std::uint64_t splat_limit);

}  // namespace nuvra::video::splat::sog
