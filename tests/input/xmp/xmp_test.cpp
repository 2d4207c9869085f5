// The per-file XMP packet: its exact written form, round trips and the lenient reader.
#include <gtest/gtest.h>

#include <cmath>

#include "input/xmp/xmp.h"
#include "support/log_capture.h"

namespace nuvra::input::xmp {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A packet holding the given property elements inside rdf:Description.
std::string packet_with(std::string_view properties) {
    return std::string("<?xml version=\"1.0\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:nuvra=\"https://x/xmp/1.0/\">"
                       "<rdf:Description rdf:about=\"\">") +
           std::string(properties) + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

FileOverrides read(std::string_view properties) {
    auto record = parse_nuvra_xmp(bytes_of(packet_with(properties)));
    EXPECT_TRUE(record) << record.error().text();
    return record.value_or(FileOverrides{});
}

TEST(NuvraXmp, OneConvergenceIsOneElementThreeLevelsDeep) {
    FileOverrides record;
    record.convergence = 0.25f;
    EXPECT_EQ(format_nuvra_xmp(record),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
              "xmlns:nuvra=\"https://ns.nuvra.app/xmp/1.0/\">\n"
              "  <rdf:Description rdf:about=\"\">\n"
              "   <nuvra:Convergence>0.25</nuvra:Convergence>\n"
              "  </rdf:Description>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>");
}

TEST(NuvraXmp, EveryFieldRoundTrips) {
    FileOverrides record{
        .convergence = -0.0125f,
        .screen_plane = 0.5f,
        .screen_plane_follows = true,
        .max_disparity = 0.02f,
        .depth_gamma = 1.25f,
        .swap_eyes = false,
        .eye_gap_lines = -3,
        .eye_gap_offset = 12,
        .subtitle_offset_ms = -1500,
        .backdrop = settings::TransparencyBackdrop::DarkGray,
        .rotation = -90.5f,
        .level_turn = std::array<float, 4>{0.01f, -0.02f, 0.03f, 0.999f},
        .splat_aperture = 2.8f,
        .splat_exposure = -1.5f,
        .splat_temperature = 0.25f,
        .splat_focus = 3.75f,
        .splat_lens = settings::LensCharacter::SoapBubble,
        .splat_antialiased = true,
        .edit_stack = "[{\"tool\":\"crop\",\"note\":\"a & b <c> 'd'\r\n\"}]",
    };
    auto back = parse_nuvra_xmp(bytes_of(format_nuvra_xmp(record)));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, record);
    EXPECT_NE(format_nuvra_xmp(record).find("a &amp; b &lt;c&gt; &apos;d&apos;&#13;"), std::string::npos);
}

TEST(NuvraXmp, FloatTextForms) {
    const std::pair<float, const char*> cases[] = {
        {0.5f, "0.5"}, {2.0f, "2"}, {1e-7f, "0"}, {-1e-7f, "-0"}, {-12.25f, "-12.25"},
        {NAN, "NaN"},  {INFINITY, "inf"}, {-INFINITY, "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_xmp_float(value), text) << text;
}

TEST(NuvraXmp, ValuesAreReadLeniently) {
    test::LogCapture log;
    EXPECT_EQ(read("<nuvra:Rotation>540</nuvra:Rotation>").rotation, 180.0f);
    EXPECT_EQ(read("<nuvra:Rotation>-190</nuvra:Rotation>").rotation, 170.0f);
    EXPECT_EQ(read("<nuvra:Rotation>720</nuvra:Rotation>").rotation, 0.0f);
    EXPECT_EQ(read("<nuvra:LevelTurnZ>0.5</nuvra:LevelTurnZ>").level_turn, (std::array<float, 4>{0, 0, 0.5f, 1}));
    EXPECT_EQ(read("<nuvra:SwapEyes>yes</nuvra:SwapEyes>").swap_eyes, std::nullopt);
    EXPECT_EQ(read("<nuvra:SwapEyes>  True  </nuvra:SwapEyes>").swap_eyes, true);
    EXPECT_EQ(read("<nuvra:SwapEyes>1</nuvra:SwapEyes>").swap_eyes, true);
    EXPECT_EQ(read("<nuvra:EyeGapLines>3.5</nuvra:EyeGapLines>").eye_gap_lines, std::nullopt);
    EXPECT_EQ(read("<nuvra:EyeGapLines>+7</nuvra:EyeGapLines>").eye_gap_lines, 7);
    EXPECT_EQ(read("<nuvra:EyeGapLines>2147483648</nuvra:EyeGapLines>").eye_gap_lines, std::nullopt);
    EXPECT_EQ(read("<nuvra:Convergence><rdf:li>0.3</rdf:li></nuvra:Convergence>").convergence, std::nullopt);
    EXPECT_EQ(read("<q:Convergence xmlns:q=\"https://x/xmp/1.0/\">0.3</q:Convergence>"), FileOverrides{});
    EXPECT_EQ(read("<nuvra:EyeGap>2</nuvra:EyeGap>").eye_vertical_align, -2.0f);
    EXPECT_EQ(read("<nuvra:Convergence>nan</nuvra:Convergence>").convergence, std::nullopt);
    EXPECT_EQ(read("<nuvra:Convergence>0.1</nuvra:Convergence><nuvra:Convergence>x</nuvra:Convergence>").convergence,
              std::nullopt);  // a rejected value drops an earlier one
    EXPECT_EQ(read("<nuvra:Backdrop>green</nuvra:Backdrop><nuvra:SplatLens>kit-zoom</nuvra:SplatLens>").backdrop,
              settings::TransparencyBackdrop::Green);
    EXPECT_EQ(read("<nuvra:EditStack>a &amp; b &#x263A;</nuvra:EditStack>").edit_stack, "a & b \u263A");
    EXPECT_EQ(read("<nuvra:EditStack>a &nope; b</nuvra:EditStack>").edit_stack, std::nullopt);
    EXPECT_EQ(read(""), FileOverrides{});

    EXPECT_TRUE(log.has("xmp: SwapEyes value `yes` not recognized; ignoring"));
    EXPECT_TRUE(log.has("xmp: EyeGapLines value `3.5` is not a line count ("));
    EXPECT_TRUE(log.has("xmp: Convergence value `nan` is not finite; ignoring"));
    EXPECT_TRUE(log.has("xmp: entity unescape failed (unknown entity &nope;); ignoring field"));
}

TEST(NuvraXmp, WholePacketFailures) {
    auto not_utf8 = parse_nuvra_xmp(bytes_of("\xFF\xFE<x/>"));
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().text(), "xmp body is not valid UTF-8");
    auto mismatched = parse_nuvra_xmp(bytes_of(packet_with("<nuvra:Convergence>1</nuvra:Rotation>")));
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().kind, XmpError::Kind::XmlParse);
    EXPECT_TRUE(mismatched.error().text().starts_with("xml parse: "));
    // An empty packet is a present, empty record.
    auto empty = parse_nuvra_xmp({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, FileOverrides{});
}

TEST(NuvraXmp, DocumentTypeEntitiesAreNeverExpanded) {
    const std::string packet =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><x><nuvra:EditStack>&b;</nuvra:EditStack>"
        "<nuvra:DepthGamma>&ext;</nuvra:DepthGamma><nuvra:MaxDisparity>0.01</nuvra:MaxDisparity></x>";
    auto record = parse_nuvra_xmp(bytes_of(packet));
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(record->edit_stack, std::nullopt);
    EXPECT_EQ(record->depth_gamma, std::nullopt);
    EXPECT_EQ(record->max_disparity, 0.01f);
}

TEST(NuvraXmp, OverridesEqualComparesFloatsAsFloats) {
    FileOverrides a;
    a.level_turn = std::array<float, 4>{0, 0, 0, 1};
    FileOverrides b = a;
    EXPECT_TRUE(overrides_equal(a, b));
    (*b.level_turn)[3] = 0.5f;
    EXPECT_FALSE(overrides_equal(a, b));
    FileOverrides c;
    c.rotation = NAN;
    EXPECT_FALSE(overrides_equal(c, c));
    EXPECT_FALSE(overrides_equal(FileOverrides{}, FileOverrides{.convergence = 0.0f}));
}

}  // namespace
}  // namespace nuvra::input::xmp
