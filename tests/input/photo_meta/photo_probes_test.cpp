#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/photo_meta/photo_probes.h"

namespace nuvra::input::photo_meta {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A segment: marker, big-endian length (payload + 2), payload.
Bytes segment(std::uint8_t marker, std::string_view payload, int length_adjust = 0) {
    const int length = static_cast<int>(payload.size()) + 2 + length_adjust;
    Bytes out{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    const Bytes tail{0xFF, 0xD9, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

const std::string mpf_payload("MPF\0II*\0", 8);
const std::string exif_payload("Exif\0\0MM\0*", 10);
const Bytes jfif = segment(0xE0, std::string("JFIF\0\1\2", 7));
const Bytes scan = segment(0xDA, std::string(12, '\0'));

TEST(JpegProbes, FindsSegmentsBeforeTheScan) {
    const Bytes photo = jpeg({jfif, segment(0xE1, exif_payload), segment(0xE2, mpf_payload), scan});
    EXPECT_EQ(find_jpeg_exif(photo), 2 + jfif.size());
    EXPECT_EQ(find_mpf_segment(photo), 2 + jfif.size() + 4 + exif_payload.size());

    const Bytes after_scan = jpeg({jfif, scan, segment(0xE2, mpf_payload)});
    EXPECT_FALSE(find_mpf_segment(after_scan));

    const Bytes broken_length = jpeg({segment(0xE0, "", -1), segment(0xE2, mpf_payload)});
    EXPECT_FALSE(find_mpf_segment(broken_length));

    Bytes with_fill = jpeg({jfif, {0xFF, 0xFF, 0xFF}, segment(0xE2, mpf_payload)});
    EXPECT_EQ(find_mpf_segment(with_fill), 2 + jfif.size() + 3);
}

TEST(JpegProbes, IdentifiersMustBeExact) {
    EXPECT_FALSE(find_jpeg_exif(jpeg({segment(0xE1, std::string("Exif\0\1MM\0*", 10))})));
    EXPECT_FALSE(find_mpf_segment(jpeg({segment(0xE2, std::string("MPF\1II*\0", 8))})));
    EXPECT_FALSE(find_jpeg_exif(jpeg({segment(0xE2, exif_payload)})));  // Exif lives in APP1
    EXPECT_FALSE(find_mpf_segment(Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0, 6, 'M', 'P', 'F'}));  // too short
    EXPECT_FALSE(find_jpeg_exif(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(JpegProbes, XmpPacketAndLifNamespace) {
    const std::string identifier("http://ns.adobe.com/xap/1.0/\0", 29);
    const std::string packet = "<x:xmpmeta xmlns:LImage=\"http://ns.leiainc.com/photos/1.0/image/\" "
                               "LImage:RightAlbedo='AAAA\"B'/>";
    const Bytes lif = jpeg({jfif, segment(0xE1, exif_payload), segment(0xE1, identifier + packet), scan});
    EXPECT_EQ(find_jpeg_xmp(lif), packet);
    EXPECT_TRUE(is_lif_photo(lif));
    EXPECT_FALSE(is_lif_photo(jpeg({segment(0xE1, identifier + "<x:xmpmeta/>")})));
    EXPECT_FALSE(is_lif_photo(jpeg({jfif, scan})));
}

TEST(XmpAttributeValue, FirstOccurrenceOnly) {
    EXPECT_EQ(xmp_attribute_value("a LImage:RightAlbedo='AA\"BB' b", "LImage:RightAlbedo="), "AA\"BB");
    EXPECT_EQ(xmp_attribute_value("xmpNote:HasExtendedXMP=\"ABC'D\"", "xmpNote:HasExtendedXMP="), "ABC'D");
    EXPECT_FALSE(xmp_attribute_value("n= 'x' n='y'", "n="));
    EXPECT_FALSE(xmp_attribute_value("n='unclosed", "n="));
    EXPECT_FALSE(xmp_attribute_value("other='x'", "n="));
    EXPECT_FALSE(xmp_attribute_value("n=", "n="));
}

TEST(ParseGpsCoordinate, HemisphereAndParts) {
    EXPECT_NEAR(*parse_gps_coordinate("40,26.767N"), 40.446117, 1e-6);
    EXPECT_NEAR(*parse_gps_coordinate(" 40,26,46S "), -40.446111, 1e-6);
    EXPECT_EQ(parse_gps_coordinate("122w"), -122.0);
    EXPECT_EQ(parse_gps_coordinate("-0E"), 0.0);
    EXPECT_EQ(parse_gps_coordinate("40 , 30 e"), 40.5);
    for (const char* bad : {"40.5", "40,-26N", "1,2,3,4N", "N", "40,,N", "x,1N", "inf N", ""})
        EXPECT_FALSE(parse_gps_coordinate(bad)) << bad;
}

TEST(GainMapChannelTriple, OneOrThreeChannels) {
    const std::array<std::array<float, 5>, 3> params{{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}};
    EXPECT_EQ(gain_map_channel_triple(params, 3, 1), (std::array<float, 3>{2, 7, 12}));
    EXPECT_EQ(gain_map_channel_triple(params, 1, 4), (std::array<float, 3>{5, 5, 5}));
}

}  // namespace
}  // namespace nuvra::input::photo_meta
