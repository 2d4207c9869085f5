#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "support/log_capture.h"
#include "video/splat/ply/header.h"
#include "video/splat/ply/rows.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::ply {
namespace {

using test::PlyKind;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

PlyResult<PlyHeader> header_of(std::string_view text) { return parse_ply_header(bytes_of(text)); }

TEST(PlyHeader, ReadsElementsPropertiesAndTheBodyOffset) {
    const auto h = header_of("ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nend_header\n"
                             "0123456789ab");
    ASSERT_TRUE(h) << h.error().text();
    EXPECT_EQ(h->body_offset, 81u);
    ASSERT_EQ(h->elements.size(), 1u);
    EXPECT_EQ(h->elements[0].name, "vertex");
    EXPECT_EQ(h->elements[0].rows, 3u);
    ASSERT_EQ(h->elements[0].properties.size(), 1u);
    EXPECT_EQ(h->elements[0].properties[0].type, PlyScalarType::Float32);

    const auto crlf = header_of("ply\r\nelement vertex 1\r\nproperty uchar red\r\ncomment   Exported from Brush  \r\n"
                                "end_header\r\nX");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->format, PlyFormat::BinaryLittleEndian);  // no format line
    EXPECT_EQ(std::string_view("ply\r\nelement vertex 1\r\nproperty uchar red\r\ncomment   Exported from Brush  \r\nend_header\r\n").size(),
              crlf->body_offset);
    ASSERT_EQ(crlf->comments.size(), 1u);
    EXPECT_EQ(crlf->comments[0], "Exported from Brush");
    EXPECT_EQ(header_of("ply\nelement vertex +7\nend_header")->body_offset, 32u);  // empty body at the end
    EXPECT_EQ(header_of("ply\nelement vertex +7\nend_header")->elements[0].rows, 7u);
}

TEST(PlyHeader, RefusesWithTheReadersTexts) {
    struct Case {
        std::string text;
        PlyErrorKind kind;
        std::string message;
    };
    const std::string far_end = "ply\ncomment " + std::string(65'517, 'x') + "\nend_header\n";
    const Case cases[] = {
        {"PLY\nend_header\n", PlyErrorKind::NotPly, "not a PLY file"},
        {" ply\nend_header\n", PlyErrorKind::NotPly, "not a PLY file"},
        {"pl", PlyErrorKind::NotPly, "not a PLY file"},
        {far_end, PlyErrorKind::NoEndHeader, "PLY header has no end_header line"},
        {"ply\nformat binary 1.0\nend_header\n", PlyErrorKind::UnsupportedFormat, "unsupported PLY format: binary"},
        {"ply\nformat\nend_header\n", PlyErrorKind::UnsupportedFormat, "unsupported PLY format: "},
        {"ply\nelement vertex\nend_header\n", PlyErrorKind::MalformedHeaderLine, "malformed PLY header line: element vertex"},
        {"ply\nelement vertex -3\nend_header\n", PlyErrorKind::MalformedHeaderLine,
         "malformed PLY header line: element vertex -3"},
        {"ply\nelement vertex 3x\nend_header\n", PlyErrorKind::MalformedHeaderLine,
         "malformed PLY header line: element vertex 3x"},
        {"ply\nelement vertex 18446744073709551616\nend_header\n", PlyErrorKind::MalformedHeaderLine,
         "malformed PLY header line: element vertex 18446744073709551616"},
        {"ply\nelement vertex 1\nproperty float\nend_header\n", PlyErrorKind::MalformedHeaderLine,
         "malformed PLY header line: property float"},
        {"ply\nelement vertex 1\nproperty half x\nend_header\n", PlyErrorKind::UnknownPropertyType,
         "unknown PLY property type: half"},
        {"ply\nelement vertex 1\nproperty float x\nelement face 2\nproperty list uchar int v\nend_header\n",
         PlyErrorKind::ListProperty, "PLY element face uses a list property, which this reader cannot stride over"},
        {"ply\nproperty float x\nelement vertex 1\nend_header\n", PlyErrorKind::MalformedHeaderLine,
         "malformed PLY header line: property float x"},
    };
    for (const Case& c : cases) {
        const auto h = header_of(c.text);
        ASSERT_FALSE(h) << c.message;
        EXPECT_EQ(h.error().kind, c.kind) << c.message;
        EXPECT_EQ(h.error().text(), c.message);
    }
    // The mark may stand anywhere inside the first 64 KiB, even in a comment.
    const std::string near_end = "ply\ncomment " + std::string(65'526 - 12, 'x') + "end_header\n";
    EXPECT_TRUE(header_of(near_end));
}

TEST(PlyHeader, LooksPropertiesUpAndReadsScalars) {
    const std::vector<PlyProperty> props{{"x", PlyScalarType::Float32}, {"my_x", PlyScalarType::Float32},
                                         {"a_scale_0", PlyScalarType::Float32}, {"scale_0", PlyScalarType::Float32}};
    EXPECT_EQ(find_ply_property(props, "scale_0"), 3u);
    EXPECT_EQ(find_ply_property(std::span(props).first(3), "scale_0"), 2u);
    EXPECT_EQ(find_ply_property(std::span(props).subspan(1), "x"), std::nullopt);
    const std::uint8_t b[] = {0x00, 0x80};
    EXPECT_EQ(read_ply_scalar(PlyScalarType::Int16, b, false), -32768.0f);
    EXPECT_EQ(read_ply_scalar(PlyScalarType::Int16, b, true), 128.0f);
    EXPECT_EQ(ply_property_offset(props, "scale_0").offset, 12u);
    EXPECT_FALSE(ply_property_offset(props, "y").type);
    const std::vector<PlyElement> huge{{"a", {{"v", PlyScalarType::Float64}}, 1ull << 62}, {"b", {}, 1}};
    EXPECT_EQ(ply_element_offset(huge, "b").error().text(),
              "PLY element a declares 4611686018427387904 rows, more than any file can hold");
}

class PlyRoundTrip : public ::testing::TestWithParam<std::tuple<PlyKind, unsigned>> {};

TEST_P(PlyRoundTrip, DecodesTheKnownCloud) {
    const auto [kind, degree] = GetParam();
    const auto stored = test::known_cloud(300);
    const auto file = test::plain_ply(stored, degree, kind);
    auto cloud = read_ply_splats(file);
    ASSERT_TRUE(cloud) << cloud.error().text();
    std::vector<Splat> expected;
    for (const auto& s : stored) expected.push_back(test::decoded(s));
    test::expect_splats_near(cloud->splats, expected, 2e-6f);
    if (degree == 0) {
        EXPECT_FALSE(cloud->harmonics);
    } else {
        ASSERT_TRUE(cloud->harmonics);
        EXPECT_EQ(cloud->harmonics->degree, degree);
        EXPECT_EQ(cloud->harmonics->coefficients, test::expected_harmonics(stored, degree));
    }
    EXPECT_FALSE(cloud->intrinsics);
    EXPECT_EQ(cloud->screen_filter, ScreenFilter::Unset);
}

// Enough rows for several fan-out chunks, each writing its own slice of the cloud.
TEST(PlyReader, DecodesLargeFilesAcrossChunks) {
    const auto stored = test::known_cloud(20'011, 3);
    auto cloud = read_ply_splats(test::plain_ply(stored, 2, PlyKind::BinaryLittle));
    ASSERT_TRUE(cloud) << cloud.error().text();
    std::vector<Splat> expected;
    for (const auto& s : stored) expected.push_back(test::decoded(s));
    test::expect_splats_near(cloud->splats, expected, 2e-6f);
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->coefficients, test::expected_harmonics(stored, 2));
}

INSTANTIATE_TEST_SUITE_P(Forms, PlyRoundTrip,
                         ::testing::Combine(::testing::Values(PlyKind::BinaryLittle, PlyKind::BinaryBig, PlyKind::Ascii),
                                            ::testing::Values(0u, 1u, 2u, 3u)));

// A one-vertex binary file with the given properties and values.
std::vector<std::uint8_t> one_row(const std::vector<std::pair<std::string, float>>& props, std::string extra = {}) {
    std::string header = "ply\nformat binary_little_endian 1.0\n" + extra + "element vertex 1\n";
    for (const auto& [name, value] : props) header += "property float " + name + "\n";
    header += "end_header\n";
    auto out = bytes_of(header);
    for (const auto& [name, value] : props) test::put_f32(out, value);
    return out;
}

std::vector<std::pair<std::string, float>> trained(std::vector<std::pair<std::string, float>> changes = {},
                                                   std::vector<std::string> drop = {}) {
    std::vector<std::pair<std::string, float>> props{{"x", 0},       {"y", 0},       {"z", 0},       {"f_dc_0", 0},
                                                     {"f_dc_1", 0},  {"f_dc_2", 0},  {"opacity", 0}, {"scale_0", 0},
                                                     {"scale_1", 0}, {"scale_2", 0}, {"rot_0", 1},   {"rot_1", 0},
                                                     {"rot_2", 0},   {"rot_3", 0}};
    for (const auto& d : drop) std::erase_if(props, [&](const auto& p) { return p.first == d; });
    for (const auto& [name, value] : changes) {
        auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == name; });
        if (it == props.end()) props.emplace_back(name, value);
        else it->second = value;
    }
    return props;
}

TEST(PlyReader, DecodesSingleValuesByTheRules) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    auto splat = [](std::vector<std::pair<std::string, float>> props) {
        auto cloud = read_ply_splats(one_row(props));
        EXPECT_TRUE(cloud) << cloud.error().text();
        return cloud ? cloud->splats.at(0) : Splat{};
    };
    using R = std::array<float, 4>;
    EXPECT_EQ(splat(trained({{"rot_0", 0}, {"rot_3", 2}})).rotation, (R{0, 0, 0, 1}));
    EXPECT_EQ(splat(trained({{"rot_0", 0}})).rotation, (R{1, 0, 0, 0}));
    EXPECT_EQ(splat(trained({{"rot_1", kNaN}})).rotation, (R{1, 0, 0, 0}));
    EXPECT_EQ(splat(trained({{"scale_0", kNaN}})).scale[0], 1.0f);
    EXPECT_NEAR(splat(trained({{"scale_0", -2.302585f}})).scale[0], 0.1f, 1e-6f);
    EXPECT_EQ(splat(trained({{"f_dc_0", 2}})).colour[0], 1.0f);
    EXPECT_EQ(splat(trained({{"f_dc_0", -2}})).colour[0], 0.0f);
    EXPECT_EQ(splat(trained()).colour[0], 0.5f);
    EXPECT_EQ(splat(trained()).opacity, 0.5f);
    const float tiny = splat(trained({{"opacity", -100}})).opacity;
    EXPECT_GT(tiny, 0.0f);
    EXPECT_LT(tiny, 1e-40f);
    EXPECT_EQ(splat(trained({{"x", kInf}})).position[0], 0.0f);
    // "opacity_linear" wins over "opacity" and is linear.
    EXPECT_EQ(splat(trained({{"opacity_linear", 1.5f}})).opacity, 1.5f);
    EXPECT_EQ(splat(trained({{"opacity_linear", -0.2f}})).opacity, 0.0f);
    EXPECT_EQ(splat(trained({{"opacity_linear", kInf}})).opacity, 1.0f);
    // A stored 3D filter widens the splat and keeps its integral.
    const Splat filtered = splat(trained({{"scale_0", std::log(0.1f)}, {"scale_1", std::log(0.1f)},
                                          {"scale_2", std::log(0.1f)}, {"opacity_linear", 0.8f}, {"filter_3D", 0.1f}}));
    EXPECT_NEAR(filtered.scale[0], 0.141421f, 1e-5f);
    EXPECT_NEAR(filtered.opacity, 0.282843f, 1e-5f);
    EXPECT_NEAR(splat(trained({{"filter_3D", -1}})).scale[0], 1.0f, 0);
}

// A text file of `rows` trained vertices with the given body.
std::vector<std::uint8_t> ascii_trained(int rows, std::string_view body) {
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(rows) + "\n";
    for (const auto& p : trained()) text += "property float " + p.first + "\n";
    text += "end_header\n";
    text += body;
    return bytes_of(text);
}

TEST(PlyReader, RefusesFilesThatDoNotHoldTrainedGaussians) {
    struct Case {
        std::vector<std::uint8_t> file;
        std::string message;
    };
    std::string quantized = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty uchar x\nend_header\n.";
    std::vector<std::uint8_t> short_body = one_row(trained());
    short_body.pop_back();
    std::vector<std::uint8_t> too_many = bytes_of("ply\nelement vertex 64000001\nproperty float x\nend_header\n");
    const Case cases[] = {
        {one_row({{"x", 0}, {"y", 0}, {"z", 0}, {"red", 0}, {"green", 0}, {"blue", 0}}),
         "PLY holds a plain point cloud, not trained Gaussians"},
        {bytes_of(quantized), "this PLY stores quantized values with no ranges to decode them by"},
        {one_row(trained({}, {"rot_3"})), "PLY vertex element is missing the rot_3 property"},
        {one_row(trained({}, {"opacity"})), "PLY vertex element is missing the opacity property"},
        {one_row(trained({}, {"z"})), "PLY vertex element is missing the z property"},
        {short_body, "PLY body ended after 0 of 1 vertices"},
        {too_many, "PLY declares 64000001 vertices, which exceeds the 64000000 this reader accepts"},
        {bytes_of("ply\nelement face 1\nend_header\n"), "PLY has no vertex element"},
        {ascii_trained(2, "0 0 0 0 0 0 0 0 0 0 1 0 0 0\n0 0 0 0 0 0\n0 0 0 0"),
         "PLY body ran out of values after 1 of 2 vertices"},
        {ascii_trained(1, "0 0 0 0 0 0 0 0 0 0 1 0 0 2,5\n"), "PLY body holds a value that is not a number: 2,5"},
        {ascii_trained(1, "\xff"), "PLY body holds a value that is not a number: <non-UTF-8 body>"},
    };
    for (const Case& c : cases) {
        const auto cloud = read_ply_splats(c.file);
        ASSERT_FALSE(cloud) << c.message;
        EXPECT_EQ(cloud.error().text(), c.message);
    }
}

TEST(PlyReader, WarnsAboutAnF_restCountWithoutADegree) {
    auto props = trained();
    for (int i = 0; i < 30; ++i) props.emplace_back("f_rest_" + std::to_string(i), 0.0f);
    const nuvra::test::LogCapture log;
    const auto cloud = read_ply_splats(one_row(props));
    ASSERT_TRUE(cloud);
    EXPECT_FALSE(cloud->harmonics);
    EXPECT_TRUE(log.has("PLY declares 30 f_rest properties, no degree has that many"));

    auto gap = trained();
    for (int i = 0; i < 9; ++i) gap.emplace_back("f_rest_" + std::to_string(i), 0.25f);
    gap.emplace_back("f_rest_10", 9.0f);
    const auto degree_one = read_ply_splats(one_row(gap));
    ASSERT_TRUE(degree_one && degree_one->harmonics);
    EXPECT_EQ(degree_one->harmonics->degree, 1);
}

TEST(PlyReader, StatesTheScreenFilterFromCommentsAndFilter3D) {
    struct Case {
        std::string comments;
        bool has_filter_3d;
        ScreenFilter expected;
    };
    const Case cases[] = {
        {"comment SplatRenderMode: mip\ncomment Exported from Brush\n", false, ScreenFilter::AntialiasedMip},
        {"comment Exported from Brush\ncomment SplatRenderMode:mip\n", false, ScreenFilter::AntialiasedMip},
        {"comment SplatRenderMode: mip\n", false, ScreenFilter::AntialiasedReference},
        {"comment SplatRenderMode: default\n", false, ScreenFilter::Classic},
        {"comment SplatRenderMode: fancy\ncomment postshot.anti_aliasing=1\n", false, ScreenFilter::AntialiasedReference},
        {"comment something\n", false, ScreenFilter::Unset},
        {"", false, ScreenFilter::Unset},
        {"comment SplatRenderMode: default\n", true, ScreenFilter::AntialiasedMip},
    };
    for (const Case& c : cases) {
        auto props = trained();
        if (c.has_filter_3d) props.emplace_back("filter_3D", 0.0f);
        const auto cloud = read_ply_splats(one_row(props, c.comments));
        ASSERT_TRUE(cloud);
        EXPECT_EQ(cloud->screen_filter, c.expected) << c.comments;
    }
}

// A trained one-vertex file followed by "intrinsic" and "image_size" elements.
std::vector<std::uint8_t> with_camera(std::vector<float> k, std::vector<float> size) {
    auto props = trained();
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex 1\n";
    for (const auto& p : props) header += "property float " + p.first + "\n";
    header += "element intrinsic " + std::to_string(k.size()) + "\nproperty float v\n";
    header += "element image_size " + std::to_string(size.size()) + "\nproperty uint v\nend_header\n";
    auto out = bytes_of(header);
    for (const auto& p : props) test::put_f32(out, p.second);
    for (float v : k) test::put_f32(out, v);
    for (float v : size) test::put_u32(out, static_cast<std::uint32_t>(v));
    return out;
}

TEST(PlyReader, ReadsTheCaptureIntrinsics) {
    const auto cloud = read_ply_splats(with_camera({1000, 0, 960, 0, 1000, 540, 0, 0, 1}, {1920, 1080}));
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->intrinsics, (Intrinsics{1000, 1000, 960, 540, 1920, 1080}));
    const nuvra::test::LogCapture log;
    EXPECT_FALSE(read_ply_splats(with_camera({0, 0, 960, 0, 1000, 540, 0, 0, 1}, {1920, 1080}))->intrinsics);
    EXPECT_TRUE(log.has("ply: the file's intrinsics are degenerate, so the scene opens at a derived camera"));
    const nuvra::test::LogCapture quiet;
    EXPECT_FALSE(read_ply_splats(with_camera({1000, 0, 960, 0, 1000, 540, 0, 0, 1}, {1920}))->intrinsics);
    EXPECT_FALSE(quiet.has("intrinsics"));
}

}  // namespace
}  // namespace nuvra::video::splat::ply
