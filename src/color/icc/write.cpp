#include "color/icc/write.h"

#include <algorithm>
#include <fmt/core.h>

namespace nuvra::color::icc {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put_text(std::vector<std::uint8_t>& out, std::size_t offset, const char (&text)[5]) {
    std::copy(text, text + 4, out.begin() + static_cast<std::ptrdiff_t>(offset));
}

struct TableEntry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Where the tag's bytes go in the data area, appending them unless they already stand aligned.
TableEntry place_tag(std::vector<std::uint8_t>& area, const std::vector<std::uint8_t>& data) {
    const auto found = std::search(area.begin(), area.end(), data.begin(), data.end());
    const auto size = static_cast<std::uint32_t>(data.size());
    if (found != area.end()) {
        const auto place = static_cast<std::size_t>(found - area.begin());
        if (place % 4 == 0) return {static_cast<std::uint32_t>(kTagDataStart + place), size};
    }
    area.resize((area.size() + 3) / 4 * 4, 0);
    const auto offset = static_cast<std::uint32_t>(kTagDataStart + area.size());
    area.insert(area.end(), data.begin(), data.end());
    return {offset, size};
}

}  // namespace

Result<std::vector<std::uint8_t>> write_icc_profile(std::span<const IccTag, kTagCount> tags) {
    std::vector<std::uint8_t> area;
    std::array<TableEntry, kTagCount> table{};
    for (std::size_t i = 0; i < kTagCount; ++i) {
        if (tags[i].data.empty())
            return fail(ErrorKind::InvalidInput,
                        fmt::format("ICC tag {} '{}' has no data", i, std::string_view(tags[i].signature.data(), 4)));
        table[i] = place_tag(area, tags[i].data);
    }

    std::vector<std::uint8_t> profile(kTagDataStart, 0);
    put_u32(profile, 0, static_cast<std::uint32_t>(kTagDataStart + area.size()));
    profile[8] = 4;  // version 4.0.0
    put_text(profile, 12, "mntr");
    put_text(profile, 16, "RGB ");
    put_text(profile, 20, "XYZ ");
    put_text(profile, 36, "acsp");
    put_u32(profile, 68, 0x0000F6D6);  // D50 illuminant as s15Fixed16: 0.9642, 1.0, 0.8249
    put_u32(profile, 72, 0x00010000);
    put_u32(profile, 76, 0x0000D32D);
    put_u32(profile, 128, kTagCount);
    for (std::size_t i = 0; i < kTagCount; ++i) {
        const std::size_t entry = 132 + 12 * i;
        std::copy(tags[i].signature.begin(), tags[i].signature.end(), profile.begin() + static_cast<std::ptrdiff_t>(entry));
        put_u32(profile, entry + 4, table[i].offset);
        put_u32(profile, entry + 8, table[i].size);
    }
    profile.insert(profile.end(), area.begin(), area.end());
    return profile;
}

}  // namespace nuvra::color::icc
