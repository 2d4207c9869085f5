// src/video/splat/usd/crate.h: the binary (crate) form of a USD layer. The crate reader checks
// every count and offset of the file against its length before use and reads nothing outside
// it; a field value it does not keep becomes Unsupported instead of failing the layer. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "video/splat/usd/layer.h"

namespace nuvra::video::splat::usd {

// The tables a field value refers to: token texts, string entries (token indices) and path texts.
struct CrateTables {
    std::vector<std::string> tokens;
    std::vector<std::uint32_t> strings;
    std::map<std::int64_t, std::string> paths;
};

// One 64-bit value representation (payload, type, compressed/inlined/array bits) of the file as
// a value; never fails: what it does not keep or cannot read whole is Unsupported.
UsdValue read_value_rep(std::span<const std::uint8_t> file, std::uint64_t rep, const CrateTables& tables);

// A whole crate file (magic included) into `layer`; the first fault ends the read.
std::expected<void, UsdcError> read_usdc_sections(std::span<const std::uint8_t> file, UsdLayer& layer);

}  // namespace nuvra::video::splat::usd
