#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "support/log_capture.h"
#include "video/splat/psht/parts.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::psht {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::put_f32;
using test::put_u32;
using test::put_u64;
using test::StoredSplat;

struct W {
    std::string name;
    Bytes data;
    std::vector<W> children;
};

Bytes f64s(std::initializer_list<double> values) {
    Bytes out;
    for (double v : values) put_u64(out, std::bit_cast<std::uint64_t>(v));
    return out;
}
Bytes u64_bytes(std::uint64_t v) {
    Bytes out;
    put_u64(out, v);
    return out;
}
Bytes f32_bytes(float v) {
    Bytes out;
    put_f32(out, v);
    return out;
}
Bytes text(std::string_view t) { return {t.begin(), t.end()}; }

// The project file of a tree: magic, the blobs, the pre-order index and its offset.
Bytes project_file(const W& root) {
    Bytes out{'j', 'a', 'w', 's', 'e', 't', ' ', 'b', 'c', 'f', 0};
    Bytes index;
    auto walk = [&](auto&& self, const W& node) -> void {
        const std::uint64_t at = out.size();
        out.insert(out.end(), node.data.begin(), node.data.end());
        index.resize(index.size() + 16, 0);
        put_u32(index, static_cast<std::uint32_t>(node.name.size()));
        index.insert(index.end(), node.name.begin(), node.name.end());
        put_u64(index, node.data.empty() ? 0 : at);
        put_u64(index, node.data.size());
        put_u64(index, node.children.size());
        for (const W& c : node.children) self(self, c);
    };
    walk(walk, root);
    const std::uint64_t index_at = out.size();
    out.insert(out.end(), index.begin(), index.end());
    put_u64(out, index_at);
    return out;
}

W column(std::string name, const std::vector<float>& values) {
    Bytes data;
    for (float v : values) put_f32(data, v);
    return W{std::move(name), {}, {W{"data", data, {}}}};
}

// A point table of the cloud: x, y, z under "pos" (as pos.x ...), the rest direct children, the
// position's first column reached through an alias; degree-d bands when d > 0.
W point_table(const std::vector<StoredSplat>& cloud, unsigned degree) {
    auto values = [&](auto get) {
        std::vector<float> out;
        for (const StoredSplat& s : cloud) out.push_back(get(s));
        return out;
    };
    W children{"children", {}, {}};
    W pos{"pos", {}, {W{"children", {}, {}}}};
    pos.children[0].children.push_back(column("x_stored", values([](const StoredSplat& s) { return s.position[0]; })));
    pos.children[0].children.push_back(column("y", values([](const StoredSplat& s) { return s.position[1]; })));
    pos.children[0].children.push_back(column("z", values([](const StoredSplat& s) { return s.position[2]; })));
    children.children.push_back(pos);
    const char* axes[3] = {"x", "y", "z"};
    W scale{"scale", {}, {W{"children", {}, {}}}}, rotation{"rotation", {}, {W{"children", {}, {}}}}, deg0{"sph_hrm_deg0", {}, {W{"children", {}, {}}}};
    for (int k = 0; k < 3; ++k) {
        scale.children[0].children.push_back(column(axes[k], values([k](const StoredSplat& s) { return s.log_scale[k]; })));
        deg0.children[0].children.push_back(column(axes[k], values([k](const StoredSplat& s) { return s.dc[k]; })));
    }
    const char* parts[4] = {"w", "x", "y", "z"};
    for (int k = 0; k < 4; ++k) rotation.children[0].children.push_back(column(parts[k], values([k](const StoredSplat& s) { return s.rotation[k]; })));
    children.children.push_back(scale);
    children.children.push_back(rotation);
    children.children.push_back(deg0);
    children.children.push_back(column("opacity", values([](const StoredSplat& s) { return s.logit_opacity; })));
    if (degree > 0) {
        const std::size_t k = (degree + 1) * (degree + 1) - 1;
        std::vector<float> bands;
        for (const StoredSplat& s : cloud)
            for (std::size_t j = 0; j < k; ++j)
                for (int c = 0; c < 3; ++c) bands.push_back(s.rest[c * 15 + j]);
        W band = column("sph_hrm_degN", bands);
        band.children.push_back(W{"element_size", u64_bytes(k * 12), {}});
        children.children.push_back(band);
    }
    return W{"points", {}, {W{"size", u64_bytes(cloud.size()), {}}, W{"column_aliases", {}, {W{"pos.x", text("pos.x_stored"), {}}}}, children}};
}

W model_object(std::string name, const std::vector<StoredSplat>& cloud, unsigned degree, std::vector<W> render = {}, bool aa = false,
               std::string rf_type = "SplatRF") {
    W config{"config", {}, {W{"filter_2D_opacity", Bytes{static_cast<std::uint8_t>(aa)}, {}}}};
    W field{"rdnc-field", {}, {config, W{"splats", {}, {point_table(cloud, degree)}}}};
    if (!rf_type.empty()) field.children[0].children.push_back(W{"rf_type", text(rf_type), {}});
    W properties{"properties", {}, {W{"scene_visible", Bytes{1}, {}}}};
    if (!render.empty()) properties.children.push_back(W{"render", {}, std::move(render)});
    return W{std::move(name), {}, {W{"node_class_path", text("/Objects/RdncField"), {}}, properties, field}};
}

W camera_object(std::array<double, 3> position, std::array<double, 3> angles) {
    W target{"target_camera", {}, {W{"position", f64s({position[0], position[1], position[2]}), {}},
                                   W{"rotation", f64s({angles[0], angles[1], angles[2]}), {}}, W{"focal_length", f64s({18.0}), {}}}};
    Bytes resolution;
    put_u32(resolution, 1920);
    put_u32(resolution, 1080);
    return W{"cam", {}, {W{"node_class_path", text("/Objects/Camera"), {}}, W{"properties", {}, {target, W{"resolution", resolution, {}}}}}};
}

W project(std::vector<W> objects) { return W{"root", {}, {W{"Scene", {}, std::move(objects)}}}; }

std::string message(const W& root) {
    const auto r = read_psht(project_file(root));
    return r ? std::string("read") : r.error().text();
}

TEST(PshtReader, ReadsModelsWithAliasesBandsAndCamera) {
    const auto a = test::known_cloud(30, 1), b = test::known_cloud(20, 2);
    // The camera at z = +10 looking down its -z axis sees the origin: in the point frame it sits
    // at z = -10 looking along +z.
    const W root = project({model_object("first", a, 2), camera_object({0, 0, 10}, {0, 0, 0}), model_object("second", b, 2)});
    const nuvra::test::LogCapture log;
    const auto cloud = read_psht(project_file(root));
    ASSERT_TRUE(cloud) << cloud.error().text();
    auto all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::vector<Splat> expected;
    for (const StoredSplat& s : all) expected.push_back(test::decoded(s));
    test::expect_splats_near(cloud->splats, expected, 1e-6f);
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 2);
    EXPECT_EQ(cloud->harmonics->coefficients, test::expected_harmonics(all, 2));
    ASSERT_TRUE(cloud->view);
    EXPECT_EQ(cloud->view->eye, (std::array<float, 3>{0, 0, -10}));
    EXPECT_EQ(cloud->view->forward, (std::array<float, 3>{0, 0, 1}));
    EXPECT_FLOAT_EQ(cloud->view->tan_half_fov_x, 1.0f);
    EXPECT_FLOAT_EQ(cloud->view->aspect, 1920.0f / 1080.0f);
    EXPECT_EQ(cloud->up, (std::array<float, 3>{0, -1, 0}));
    EXPECT_EQ(cloud->screen_filter, ScreenFilter::Classic);

    // Turned half round about y, the camera faces away.
    const auto away = read_psht(project_file(project({model_object("m", a, 0, {}, true), camera_object({0, 0, 10}, {0, std::numbers::pi, 0})})));
    ASSERT_TRUE(away);
    EXPECT_FALSE(away->view);
    EXPECT_TRUE(log.has("the project's saved camera shows none of the model, so the opening view is searched for"));
    EXPECT_EQ(away->screen_filter, ScreenFilter::AntialiasedReference);
    EXPECT_FALSE(away->harmonics);
}

TEST(PshtReader, AppliesRenderSettingsCropAndPlacement) {
    const auto stored = test::known_cloud(40, 3);
    std::vector<Splat> base;
    for (const StoredSplat& s : stored) base.push_back(test::decoded(s));
    auto read_with = [&](std::vector<W> render, unsigned degree = 3) {
        return read_psht(project_file(project({model_object("m", stored, degree, std::move(render))})));
    };
    const nuvra::test::LogCapture log;
    const auto scaled = read_with({W{"splat.scale_factor", f32_bytes(2), {}}, W{"splat.opacity_factor", f32_bytes(0.5f), {}},
                                   W{"splat.min_radius", f32_bytes(0.25f), {}}, W{"splat.sph_hrm_degree", Bytes{1, 0, 0, 0}, {}}});
    ASSERT_TRUE(scaled) << scaled.error().text();
    EXPECT_FLOAT_EQ(scaled->splats[0].scale[0], base[0].scale[0] * 2);
    EXPECT_FLOAT_EQ(scaled->splats[0].opacity, base[0].opacity * 0.5f);
    EXPECT_EQ(scaled->min_radius, 0.25f);
    ASSERT_TRUE(scaled->harmonics);
    EXPECT_EQ(scaled->harmonics->degree, 1);
    const auto three = test::expected_harmonics(stored, 3);
    EXPECT_EQ(scaled->harmonics->coefficients[5], three[17]);  // green group starts at 16 in degree 3, at 4 in degree 1
    EXPECT_FALSE(read_with({W{"splat.sph_hrm_degree", Bytes{0, 0, 0, 0}, {}}})->harmonics);
    EXPECT_FLOAT_EQ(read_with({W{"splat.scale_factor", f32_bytes(-1), {}}})->splats[0].scale[0], base[0].scale[0]);

    // A crop box of half extents 3 about the origin of the scene graph keeps the splats whose
    // point-frame x, -y, -z all lie within 3.
    const auto cropped = read_with({W{"crop_enabled", Bytes{1}, {}},
                                    W{"crop_transform", {}, {W{"rotate", f64s({0, 0, 0}), {}}, W{"scale", f64s({3, 3, 3}), {}}}}});
    ASSERT_TRUE(cropped);
    std::vector<Splat> inside;
    std::vector<std::uint8_t> keep;
    for (const Splat& s : base) {
        const bool in = std::abs(s.position[0]) <= 3 && std::abs(s.position[1]) <= 3 && std::abs(s.position[2]) <= 3;
        keep.push_back(in);
        if (in) inside.push_back(s);
    }
    ASSERT_GT(inside.size(), 0u);
    ASSERT_LT(inside.size(), base.size());
    test::expect_splats_near(cropped->splats, inside, 1e-6f);
    ShHarmonics kept{test::expected_harmonics(stored, 3), 3};
    kept.retain_primitives(keep);
    EXPECT_EQ(cropped->harmonics->coefficients, kept.coefficients);
    EXPECT_TRUE(read_with({W{"crop_enabled", Bytes{1}, {}}, W{"crop_transform", {}, {W{"rotate", f64s({0, 0, 0}), {}}, W{"scale", f64s({3, 0, 3}), {}}}}})
                    ->splats.empty());

    // A quarter turn about z with scale (2, 3, 4) and a translation: uniform scale 2, and in the
    // point frame (x, y, z) → (2y, -2x, 2z) + (1, -2, -3).
    const auto placed = read_with({W{"transform", {}, {W{"rotate", f64s({0, 0, std::numbers::pi / 2}), {}}, W{"scale", f64s({2, 3, 4}), {}},
                                                       W{"translate", f64s({1, 2, 3}), {}}}}});
    ASSERT_TRUE(placed);
    const auto& p = base[0].position;
    EXPECT_NEAR(placed->splats[0].position[0], 2 * p[1] + 1, 1e-5f);
    EXPECT_NEAR(placed->splats[0].position[1], -2 * p[0] - 2, 1e-5f);
    EXPECT_NEAR(placed->splats[0].position[2], 2 * p[2] - 3, 1e-5f);
    EXPECT_FLOAT_EQ(placed->splats[0].scale[1], 2 * base[0].scale[1]);
    ASSERT_TRUE(placed->harmonics);
    EXPECT_EQ(placed->harmonics->coefficients[0], three[0]);  // the degree-0 term does not turn
    EXPECT_NE(placed->harmonics->coefficients[1], three[1]);
}

TEST(PshtReader, RefusesProjectsWithTheirTexts) {
    const auto stored = test::known_cloud(3);
    W hidden = model_object("h", stored, 0);
    hidden.children[1].children[0].data = {0};
    W missing = model_object("broken", stored, 0);
    missing.children[2].children[1].children[0].children[2].children[4].children.clear();  // the opacity column's data
    W short_column = model_object("short", stored, 0);
    short_column.children[2].children[1].children[0].children[2].children[4].children[0].data.resize(8);
    W huge = model_object("huge", stored, 0);
    huge.children[2].children[1].children[0].children[0].data = u64_bytes(64'000'001);
    W bad_bands = model_object("bands", stored, 1);
    bad_bands.children[2].children[1].children[0].children[2].children.back().children[1].data = u64_bytes(40);
    W no_table = model_object("empty", stored, 0);
    no_table.children[2].children.pop_back();
    struct Case {
        W root;
        std::string text;
    };
    const Case cases[] = {
        {W{"root", {}, {}}, "the Postshot project holds no scene"},
        {project({}), "the Postshot project holds no Gaussian splat model"},
        {project({hidden}), "every splat model in the Postshot project is hidden"},
        {project({hidden, model_object("n", stored, 0, {}, false, "NerfRF"), model_object("g", stored, 0, {}, false, "GridRF")}),
         "the Postshot project holds only GridRF models, which are not Gaussian splats"},
        {project({missing}), "the Postshot splat model \"broken\" is malformed: a column the model is made of is missing"},
        {project({short_column}), "the Postshot splat model \"short\" is malformed: a column does not hold one value per splat"},
        {project({huge}), "the Postshot project declares 64000001 splats, more than the 64000000 this reader accepts"},
        {project({bad_bands}), "the Postshot splat model \"bands\" is malformed: the harmonic column holds no whole degree"},
        {project({no_table}), "the Postshot splat model \"empty\" is malformed: it carries no point table"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.root), c.text);
    // Without rf_type a model is a splat model.
    EXPECT_EQ(message(project({model_object("plain", stored, 0, {}, false, "")})), "read");

    const Bytes good = project_file(project({model_object("m", stored, 0)}));
    auto tree_text = [](const Bytes& file) {
        const auto r = read_psht_tree(file);
        return r ? std::string("read") : r.error().text();
    };
    EXPECT_EQ(tree_text(Bytes(good.begin(), good.begin() + 19)), "file is not a Postshot project");
    Bytes outside = good;
    for (int i = 0; i < 8; ++i) outside[outside.size() - 8 + i] = 0;
    EXPECT_EQ(tree_text(outside), "the Postshot project's index lies outside the file");
    Bytes spare = good;
    spare.insert(spare.end() - 8, {0, 0});
    EXPECT_EQ(tree_text(spare), "the Postshot project's index is malformed: records follow the end of the tree");
    EXPECT_EQ(tree_text(project_file(W{std::string(4096, 'n'), {}, {}})), "read");
    EXPECT_EQ(tree_text(project_file(W{std::string(4097, 'n'), {}, {}})),
              "the Postshot project's index is malformed: a node name is longer than any project writes");
    EXPECT_EQ(tree_text(project_file(W{"\xff", {}, {}})), "the Postshot project's index is malformed: a node name is not text");
    W chain{"level", {}, {}};
    for (int i = 1; i < 100; ++i) chain = W{"level", {}, {chain}};
    EXPECT_EQ(tree_text(project_file(chain)), "read");
    EXPECT_EQ(tree_text(project_file(W{"level", {}, {chain}})), "the Postshot project's index is malformed: the tree nests deeper than any project");
    Bytes far_data = project_file(W{"root", Bytes{1, 2, 3}, {}});
    far_data[far_data.size() - 8 - 8 - 8] += 1;  // the root's data size reaches the index
    EXPECT_EQ(tree_text(far_data), "the Postshot project's index is malformed: a node's data lies outside the file");
}

TEST(PshtParts, TransformsAndCropBoxesFollowTheirRules) {
    PshtNode node{"t", {}, {}};
    const Bytes quarter = f64s({0, 0, std::numbers::pi / 2});
    node.children.push_back(PshtNode{"rotate", quarter, {}});
    const auto t = parse_psht_transform(node);
    ASSERT_TRUE(t);
    std::vector<Splat> one(1);
    one[0].position = {1, 0, 0};
    one[0].rotation = {1, 0, 0, 0};
    apply_psht_transform(one, t->rotation, 1, {0, 0, 0}, rotation_to_quat(t->rotation));
    EXPECT_NEAR(one[0].position[0], 0, 1e-6f);
    EXPECT_NEAR(one[0].position[1], 1, 1e-6f);
    EXPECT_NEAR(one[0].rotation[0], std::cos(std::numbers::pi_v<float> / 4), 1e-6f);
    EXPECT_NEAR(one[0].rotation[3], std::sin(std::numbers::pi_v<float> / 4), 1e-6f);
    const Bytes sixteen(16, 0);
    EXPECT_FALSE(parse_psht_transform(PshtNode{"t", {}, {PshtNode{"rotate", sixteen, {}}}}));

    PshtTransform box;
    box.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<Splat> two(2);
    two[0].position = {0.5f, -0.5f, 0.5f};
    two[1].position = {1.5f, 0, 0};
    EXPECT_EQ(psht_crop_mask(two, {0, 2}, box, 1.0), (std::vector<std::uint8_t>{1, 0}));
}

}  // namespace
}  // namespace nuvra::video::splat::psht
