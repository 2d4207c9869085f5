// The glTF splat reader on GLB files written by the test: a scene that decodes back to its
// source cloud, the frame change without nodes, and the reader's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

#include "video/splat/gltf/gltf.h"

namespace nuvra::video::splat::gltf {
namespace {

using Json = nlohmann::json;

struct Source {
    std::vector<std::array<float, 3>> positions, log_scales, colours, dc;
    std::vector<std::array<float, 4>> rotations;  // stored (x, y, z, w)
    std::vector<float> opacities;
    std::vector<std::array<std::array<float, 3>, 3>> band1;  // [coefficient][channel]
};

Source source_cloud(std::size_t n) {
    Source s;
    for (std::size_t i = 0; i < n; ++i) {
        const float f = static_cast<float>(i);
        s.positions.push_back({f, 2 * f - 1, 0.5f * f});
        s.log_scales.push_back({-1.0f - 0.1f * f, -2.0f, -0.5f});
        const float a = 0.3f * f, len = std::sqrt(1 + a * a);
        s.rotations.push_back({a / len, 0, 0, 1 / len});
        s.opacities.push_back(0.1f + 0.05f * f);
        s.colours.push_back({0.2f, 0.4f, 0.6f});
        s.dc.push_back({0.1f * f, -0.2f, 0.3f});
        s.band1.push_back({{{0.01f * f, 0.02f, 0.03f}, {0.04f, 0.05f, 0.06f}, {0.07f, 0.08f, 0.09f * f}}});
    }
    return s;
}

// A GLB of one splat primitive whose float accessors hold the source's arrays.
std::vector<std::uint8_t> write_glb(const Source& s, Json extra_root, const std::function<void(Json&)>& edit = {}) {
    std::vector<std::uint8_t> bin;
    Json accessors = Json::array(), views = Json::array(), attributes = Json::object();
    auto add = [&](const std::string& name, const float* data, std::size_t components, const char* type) {
        const std::size_t bytes = s.positions.size() * components * 4;
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}});
        bin.insert(bin.end(), reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + bytes);
        accessors.push_back({{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", s.positions.size()}, {"type", type}});
        attributes[name] = accessors.size() - 1;
    };
    add("POSITION", s.positions[0].data(), 3, "VEC3");
    add("KHR_gaussian_splatting:SCALE", s.log_scales[0].data(), 3, "VEC3");
    add("KHR_gaussian_splatting:ROTATION", s.rotations[0].data(), 4, "VEC4");
    add("KHR_gaussian_splatting:OPACITY", s.opacities.data(), 1, "SCALAR");
    add("COLOR_0", s.colours[0].data(), 3, "VEC3");
    add("KHR_gaussian_splatting:SH_DEGREE_0_COEF_0", s.dc[0].data(), 3, "VEC3");
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<std::array<float, 3>> column;
        for (const auto& b : s.band1) column.push_back(b[k]);
        add("KHR_gaussian_splatting:SH_DEGREE_1_COEF_" + std::to_string(k), column[0].data(), 3, "VEC3");
    }
    Json root = {{"asset", {{"version", "2.0"}}}, {"buffers", {{{"byteLength", bin.size()}}}}, {"bufferViews", views},
                 {"accessors", accessors}, {"meshes", {{{"primitives", {{{"attributes", attributes}}}}}}}};
    root.update(extra_root);
    if (edit) edit(root);
    std::string json = root.dump();
    while (json.size() % 4 != 0) json.push_back(' ');
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<std::uint32_t>(bin.size()));
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

TEST(GltfReader, SceneDecodesToItsSourceCloud) {
    const Source s = source_cloud(5);
    // A mesh node turned half about z undoes the reader's own half turn.
    const auto glb = write_glb(s, {{"nodes", {{{"mesh", 0}, {"rotation", {0, 0, 1, 0}}}}}, {"extensionsRequired", {"KHR_gaussian_splatting"}}});
    auto cloud = read_gltf_splats(glb);
    ASSERT_TRUE(cloud) << cloud.error().text();
    ASSERT_EQ(cloud->splats.size(), 5u);
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 1);
    for (std::size_t i = 0; i < 5; ++i) {
        const Splat& got = cloud->splats[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got.position[k], s.positions[i][k], 1e-5f);
            EXPECT_NEAR(got.scale[k], std::exp(s.log_scales[i][k]), 1e-6f);
            EXPECT_NEAR(got.colour[k], s.colours[i][k], 1e-6f);
        }
        const std::array<float, 4> want{s.rotations[i][3], s.rotations[i][0], s.rotations[i][1], s.rotations[i][2]};
        const float sign = got.rotation[0] * want[0] + got.rotation[1] * want[1] + got.rotation[2] * want[2] + got.rotation[3] * want[3] < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(sign * got.rotation[k], want[k], 1e-5f);
        EXPECT_NEAR(got.opacity, s.opacities[i], 1e-6f);
        const float* block = cloud->harmonics->coefficients.data() + i * 12;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(block[c * 4], s.dc[i][c], 1e-4f);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(block[c * 4 + 1 + k], s.band1[i][k][c], 1e-4f);
        }
    }
}

TEST(GltfReader, WithoutNodesTheHalfTurnAlone) {
    const Source s = source_cloud(2);
    auto cloud = read_gltf_splats(write_glb(s, Json::object()));
    ASSERT_TRUE(cloud) << cloud.error().text();
    const Splat& got = cloud->splats[1];
    EXPECT_FLOAT_EQ(got.position[0], -s.positions[1][0]);
    EXPECT_FLOAT_EQ(got.position[1], -s.positions[1][1]);
    EXPECT_FLOAT_EQ(got.position[2], s.positions[1][2]);
    const float* block = cloud->harmonics->coefficients.data() + 12;
    EXPECT_FLOAT_EQ(block[0], s.dc[1][0]);
    EXPECT_FLOAT_EQ(block[1], -s.band1[1][0][0]);
    EXPECT_FLOAT_EQ(block[2], s.band1[1][1][0]);
}

TEST(GltfReader, Errors) {
    const Source s = source_cloud(2);
    auto with = [&](Json extra) { return write_glb(s, std::move(extra)); };
    auto edited = [&](std::function<void(Json&)> edit) { return write_glb(s, Json::object(), edit); };
    const std::string text_gltf = R"({"asset":{"version":"2.0"}})";
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {std::vector<std::uint8_t>(text_gltf.begin(), text_gltf.end()), "not a glTF binary"},
        {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a glTF binary"},
        {with({{"extensionsRequired", {"KHR_gaussian_splatting", "KHR_draco_mesh_compression"}}}),
         "glTF requires KHR_draco_mesh_compression, which this reader does not implement"},
        {edited([](Json& r) { r["meshes"][0]["primitives"][0]["attributes"].erase("KHR_gaussian_splatting:SCALE"); }), "glTF is missing the SCALE attribute"},
        {edited([](Json& r) { r["accessors"][0]["componentType"] = 5124; }), "glTF accessor uses component type 5124, which this reader does not decode"},
        {edited([](Json& r) { r["accessors"][0]["type"] = "MAT3"; }), "glTF accessor 0 runs past the binary chunk"},
        {edited([](Json& r) { r["accessors"][0]["count"] = 64000001; }), "glTF declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {edited([](Json& r) { r["accessors"][8]["count"] = 3; }), "glTF accessor 8 runs past the binary chunk"},
        {edited([](Json& r) { r["meshes"] = Json::array(); }), "glTF holds no KHR_gaussian_splatting primitive"},
    };
    for (const auto& [file, message] : cases) {
        auto cloud = read_gltf_splats(file);
        ASSERT_FALSE(cloud) << message;
        EXPECT_EQ(cloud.error().text(), message);
    }
}

}  // namespace
}  // namespace nuvra::video::splat::gltf
