// ICC profile layout: header fields, tag table and shared tag data.
#include <gtest/gtest.h>

#include "color/icc/write.h"

namespace nuvra::color::icc {
namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& p, std::size_t at) {
    return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 | std::uint32_t(p[at + 2]) << 8 | p[at + 3];
}

std::array<IccTag, kTagCount> distinct_tags(std::size_t length) {
    std::array<IccTag, kTagCount> tags;
    for (std::size_t i = 0; i < kTagCount; ++i) {
        tags[i].signature = {'t', 'a', 'g', static_cast<char>('0' + i)};
        tags[i].data.assign(length, static_cast<std::uint8_t>(i + 1));
    }
    return tags;
}

TEST(IccWrite, DistinctTagsFollowEachOtherAfterTheTable) {
    const auto profile = write_icc_profile(distinct_tags(20));
    ASSERT_TRUE(profile);
    const auto& p = *profile;
    ASSERT_EQ(p.size(), 452u);
    EXPECT_EQ(be32(p, 0), 452u);
    EXPECT_EQ(be32(p, 8), 0x04000000u);
    EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 24), "mntrRGB XYZ ");
    EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
    EXPECT_EQ(be32(p, 64), 0u);
    EXPECT_EQ(be32(p, 68), 0x0000F6D6u);
    EXPECT_EQ(be32(p, 72), 0x00010000u);
    EXPECT_EQ(be32(p, 76), 0x0000D32Du);
    EXPECT_EQ(be32(p, 128), 10u);
    for (std::size_t i = 0; i < kTagCount; ++i) {
        EXPECT_EQ(p[132 + 12 * i + 3], '0' + i);
        EXPECT_EQ(be32(p, 136 + 12 * i), 252 + 20 * i);
        EXPECT_EQ(be32(p, 140 + 12 * i), 20u);
    }
    EXPECT_EQ(p[252], 1);
    EXPECT_EQ(p.back(), 10);
}

TEST(IccWrite, IdenticalDataIsStoredOnce) {
    auto tags = distinct_tags(8);
    tags[5].data = tags[2].data;
    const auto p = *write_icc_profile(tags);
    EXPECT_EQ(be32(p, 136 + 12 * 5), be32(p, 136 + 12 * 2));
    EXPECT_EQ(p.size(), 252u + 9 * 8);
}

TEST(IccWrite, BytesFoundOnlyAtAnUnalignedPlaceAreAppendedAligned) {
    auto tags = distinct_tags(4);
    tags[0].data = {1, 2, 3, 4, 5, 6};  // padded to 8 before the next tag
    tags[1].data = {2, 3, 4};           // occurs at place 1 of the area: not aligned
    const auto p = *write_icc_profile(tags);
    EXPECT_EQ(be32(p, 136), 252u);
    EXPECT_EQ(be32(p, 148), 252u + 8);
    EXPECT_EQ(be32(p, 152), 3u);
    EXPECT_EQ(p[252 + 6], 0);  // padding
    EXPECT_EQ(be32(p, 160), 252u + 12);  // the third tag after the 3 bytes, padded to 12
}

TEST(IccWrite, EmptyTagDataIsRejected) {
    auto tags = distinct_tags(4);
    tags[3].data.clear();
    const auto p = write_icc_profile(tags);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace nuvra::color::icc
