// Opening a splat scene file: recognition by content and extension, the raw ".splat" records,
// the whole open of a file with its failures (unrecognised, damaged, over the card's budget), and
// the stereo eye projection the views share.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "splat_test_files.h"
#include "support/temp_dir.h"
#include "video/splat/camera/camera.h"
#include "video/splat/open/open.h"

namespace nuvra::video::splat {
namespace {

using test::put_f32;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SplatFormatDetection, ContentDecidesBeforeTheExtension) {
    const std::vector<std::uint8_t> records(64, 0x40);
    const struct {
        std::vector<std::uint8_t> head;
        std::uint64_t size;
        std::optional<std::string_view> extension;
        SplatFormat expected;
    } cases[] = {
        {bytes_of("ply\nformat binary_little_endian 1.0\n"), 1000, "splat", SplatFormat::Ply},
        {{0x1f, 0x8b, 8, 0}, 100, "bin", SplatFormat::Spz},
        {bytes_of("NGSP"), 100, std::nullopt, SplatFormat::Spz},
        {bytes_of("#usda 1.0\n"), 100, "txt", SplatFormat::Usd},
        {bytes_of("glTF"), 100, "glb", SplatFormat::Glb},
        {records, 64, "splat", SplatFormat::DotSplat},
        {records, 63, "splat", SplatFormat::Unrecognised},  // not whole records
        {records, 0, "splat", SplatFormat::Unrecognised},
        {{0, 1, 0, 0}, 100, "ksplat", SplatFormat::Ksplat},
        {{1, 1, 0, 0}, 100, "ksplat", SplatFormat::Unrecognised},
        {records, 64, "mp4", SplatFormat::Unrecognised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head.begin(), c.head.begin() + 4) + " ." + std::string(c.extension.value_or("")));
        EXPECT_EQ(detect_splat_format(c.head, c.size, c.extension), c.expected);
    }
}

std::vector<std::uint8_t> dot_splat_record(std::array<float, 3> position, float scale, std::array<std::uint8_t, 4> rgba,
                                           std::array<std::uint8_t, 4> rotation) {
    std::vector<std::uint8_t> out;
    for (float p : position) put_f32(out, p);
    for (int k = 0; k < 3; ++k) put_f32(out, scale);
    out.insert(out.end(), rgba.begin(), rgba.end());
    out.insert(out.end(), rotation.begin(), rotation.end());
    return out;
}

TEST(DotSplatRecords, DecodeColourOpacityAndRotationAndRefuseAPartRecord) {
    std::vector<std::uint8_t> bytes = dot_splat_record({1, -2, 3}, 0.5f, {255, 0, 51, 128}, {255, 128, 128, 128});
    const auto second = dot_splat_record({0, 0, 0}, -1.0f, {0, 0, 0, 255}, {128, 128, 128, 128});  // no rotation at all
    bytes.insert(bytes.end(), second.begin(), second.end());
    const auto cloud = read_dot_splat(bytes);
    ASSERT_TRUE(cloud) << cloud.error().message;
    ASSERT_EQ(cloud->splats.size(), 2u);
    const Splat& s = cloud->splats[0];
    EXPECT_EQ(s.position, (std::array<float, 3>{1, -2, 3}));
    EXPECT_FLOAT_EQ(s.scale[0], 0.5f);
    EXPECT_NEAR(s.colour[0], 1.0f, 1e-6f);
    EXPECT_NEAR(s.colour[2], 0.2f, 1e-6f);
    EXPECT_NEAR(s.opacity, 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(s.rotation[0], 1.0f, 1e-6f);
    EXPECT_EQ(cloud->splats[1].scale[0], 0.0f);                                      // a negative scale is none
    EXPECT_EQ(cloud->splats[1].rotation, (std::array<float, 4>{1, 0, 0, 0}));       // identity for a zero rotation

    bytes.pop_back();
    const auto cut = read_dot_splat(bytes);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, ".splat length 63 is not a multiple of the 32-byte record");
}

class SceneFiles : public ::testing::Test {
protected:
    nuvra::test::TempDir folder;
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static SplatOpenLimits roomy() { return {.texture_side = 8192}; }
};

TEST_F(SceneFiles, AGoodPlyIsMeasuredAndInstalled) {
    const auto cloud = test::known_cloud(500);
    const auto scene = open_splat_file(write("scene.ply", test::plain_ply(cloud, 0, test::PlyKind::BinaryLittle)), roomy(), {});
    ASSERT_TRUE(scene) << scene.error().text();
    EXPECT_EQ(scene->primitive_count, 500u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(scene->box_min[k], scene->box_max[k]);
        EXPECT_GE(scene->centre[k], scene->box_min[k]);
        EXPECT_LE(scene->centre[k], scene->box_max[k]);
    }
    EXPECT_GT(scene->outer_radius, 0.0f);
}

TEST_F(SceneFiles, FailuresNameTheirCause) {
    const auto cloud = test::known_cloud(500);
    auto ply = test::plain_ply(cloud, 0, test::PlyKind::BinaryLittle);
    ply.resize(ply.size() - 100);
    const auto damaged = open_splat_file(write("damaged.ply", ply), roomy(), {});
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().is_reader_failure());
    EXPECT_EQ(damaged.error().text(), "PLY body ended after 498 of 500 vertices");

    const auto other = open_splat_file(write("notes.splat", bytes_of("no records here")), roomy(), {});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, SplatSceneError::Kind::NotScene);

    // A budget that holds part of the scene keeps its most visible part; one that holds none of
    // it refuses it as too large for the card.
    const auto big = write("big.ply", test::plain_ply(test::known_cloud(50'000), 0, test::PlyKind::BinaryLittle));
    SplatOpenLimits tight = roomy();
    tight.video_budget_bytes = splat_memory_estimate(tight, 20'000, 0);  // textures grow by whole rows
    const auto reduced = open_splat_file(big, tight, {});
    ASSERT_TRUE(reduced) << reduced.error().text();
    EXPECT_EQ(reduced->primitive_count, source::splat_max_primitives(tight));
    EXPECT_GE(reduced->primitive_count, 20'000u);
    EXPECT_LT(reduced->primitive_count, 50'000u);
    const auto refused = open_splat_file(big, {.video_budget_bytes = 1, .texture_side = 8192}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SplatSceneError::Kind::TooLargeForGpu) << refused.error().text();
}

// Where a camera-space point lands on the eye's screen (x in -1..1).
float screen_x(const StereoCamera& camera, std::uint8_t eye, Vec3f p) {
    const Mat4f m = stereo_eye_projection(camera, eye);
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    return x / w;
}

TEST(StereoEyeProjection, ThePointAtConvergenceIsSharedAndNearerPointsCross) {
    StereoCamera camera;
    camera.position = {0, 0, 0};
    camera.right = {1, 0, 0};
    camera.up = {0, -1, 0};
    camera.forward = {0, 0, 1};
    camera.convergence = 4;
    camera.depth_strength = 3;
    EXPECT_NEAR(screen_x(camera, kLeftEye, {0, 0, 4}), screen_x(camera, kRightEye, {0, 0, 4}), 1e-5f);
    // Nearer: the left eye sees it further right than the right eye does (it stands out).
    EXPECT_GT(screen_x(camera, kLeftEye, {0, 0, 2}), screen_x(camera, kRightEye, {0, 0, 2}) + 1e-3f);
    // Farther: the other way round.
    EXPECT_LT(screen_x(camera, kLeftEye, {0, 0, 8}), screen_x(camera, kRightEye, {0, 0, 8}) - 1e-3f);
    // The eyes stand depth_strength percent of the half view width at convergence apart.
    const float half_width = camera.convergence / focal_x(camera);
    EXPECT_NEAR(2 * half_eye_separation(camera), 0.03f * half_width, 1e-5f);
    camera.depth_strength = 0;
    EXPECT_NEAR(screen_x(camera, kLeftEye, {0.3f, 0, 2}), screen_x(camera, kRightEye, {0.3f, 0, 2}), 1e-6f);
}

}  // namespace
}  // namespace nuvra::video::splat
