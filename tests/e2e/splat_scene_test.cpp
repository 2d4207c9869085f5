// Gaussian-splat scenes in the running program on a private X display: a red sphere standing in
// front of a blue plane, written by the test as PLY, raw ".splat" records and SPZ, opens from the
// command line and from a drop and gives the same picture in every format; in anaglyph the sphere
// comes out of the screen; a drag orbits and the wheel moves closer; a damaged file shows its
// reader's text and the program keeps running.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "e2e/program_run.h"
#include "support/xdnd_drop.h"

namespace nuvra::test {
namespace {

constexpr const char* kMonoSettings =
    R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
constexpr const char* kAnaglyphSettings =
    R"({"output_mode_windowed": "anaglyph", "anaglyph_preset": "red-cyan-true", "max_disparity": 0.02, "window_x": 100,
        "window_y": 100, "window_w": 640, "window_h": 360})";

// ---- The test scene ----

struct TestSplat {
    std::array<float, 3> position{};
    std::array<float, 3> colour{};  // 0 .. 1
};

constexpr std::size_t kSplatCount = 100'000;
constexpr float kSplatScale = 0.02f;
constexpr float kOpacity = 0.98f;

// Half the splats on a sphere of radius 0.6 around the origin, half on a 4 x 3 plane at z = 2
// behind it (the scene's forward is +z, its up -y), chequered in squares of a quarter unit.
std::vector<TestSplat> sphere_before_plane() {
    std::vector<TestSplat> splats(kSplatCount);
    std::uint32_t x = 12345;
    auto next = [&] {  // 0 .. 1
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x % 100'000) / 100'000.0f;
    };
    for (std::size_t i = 0; i < kSplatCount; ++i) {
        TestSplat& s = splats[i];
        if (i % 2 == 0) {
            const float z = next() * 2 - 1, phi = next() * 6.2831853f, r = std::sqrt(std::max(0.0f, 1 - z * z));
            s.position = {0.6f * r * std::cos(phi), 0.6f * r * std::sin(phi), 0.6f * z};
            s.colour = {0.9f, 0.1f, 0.1f};
        } else {
            s.position = {next() * 4 - 2, next() * 3 - 1.5f, 2.0f};
            // A checker of two blues, so that every view of the plane shows where it stands.
            const bool odd = (static_cast<int>(std::floor(s.position[0] * 4)) + static_cast<int>(std::floor(s.position[1] * 4))) % 2 != 0;
            s.colour = odd ? std::array{0.2f, 0.2f, 0.7f} : std::array{0.1f, 0.1f, 0.95f};
        }
    }
    return splats;
}

constexpr float kShC0 = 0.28209479177387814f;

void put_f32(std::vector<std::uint8_t>& out, float v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// A trained-Gaussian PLY: positions, degree-0 colour, logit opacity, log scales, rotation.
std::vector<std::uint8_t> ply_of(const std::vector<TestSplat>& splats, std::size_t keep_records) {
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(splats.size()) + "\n";
    for (const char* name : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2", "rot_0",
                             "rot_1", "rot_2", "rot_3"})
        header += std::string("property float ") + name + "\n";
    header += "end_header\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::size_t i = 0; i < std::min(keep_records, splats.size()); ++i) {
        const TestSplat& s = splats[i];
        for (float p : s.position) put_f32(out, p);
        for (float c : s.colour) put_f32(out, (c - 0.5f) / kShC0);
        put_f32(out, std::log(kOpacity / (1 - kOpacity)));
        for (int k = 0; k < 3; ++k) put_f32(out, std::log(kSplatScale));
        for (float q : {1.0f, 0.0f, 0.0f, 0.0f}) put_f32(out, q);
    }
    return out;
}

// Raw ".splat" records: position, linear scale, RGBA bytes, rotation bytes (w first).
std::vector<std::uint8_t> dot_splat_of(const std::vector<TestSplat>& splats) {
    std::vector<std::uint8_t> out;
    for (const TestSplat& s : splats) {
        for (float p : s.position) put_f32(out, p);
        for (int k = 0; k < 3; ++k) put_f32(out, kSplatScale);
        for (float c : s.colour) out.push_back(byte_of(c * 255));
        out.push_back(byte_of(kOpacity * 255));
        for (float q : {1.0f, 0.0f, 0.0f, 0.0f}) out.push_back(byte_of(q * 128 + 128));
    }
    return out;
}

// SPZ version 2 as one gzip member: 24-bit fixed-point positions, then opacity, colour, log
// scale and rotation (x, y, z) bytes.
std::vector<std::uint8_t> spz_of(const std::vector<TestSplat>& splats) {
    constexpr unsigned kFractionBits = 12;
    std::vector<std::uint8_t> raw{'N', 'G', 'S', 'P'};
    put_u32(raw, 2);
    put_u32(raw, static_cast<std::uint32_t>(splats.size()));
    raw.insert(raw.end(), {0, kFractionBits, 0, 0});
    for (const TestSplat& s : splats)
        for (float p : s.position) {
            const auto q = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p * (1 << kFractionBits))));
            for (int b = 0; b < 3; ++b) raw.push_back(static_cast<std::uint8_t>(q >> (8 * b)));
        }
    for (std::size_t i = 0; i < splats.size(); ++i) raw.push_back(byte_of(kOpacity * 255));
    for (const TestSplat& s : splats)
        for (float c : s.colour) raw.push_back(byte_of(((c - 0.5f) / kShC0 * 0.15f + 0.5f) * 255));
    for (std::size_t i = 0; i < splats.size() * 3; ++i) raw.push_back(byte_of((std::log(kSplatScale) + 10) * 16));
    for (std::size_t i = 0; i < splats.size(); ++i) raw.insert(raw.end(), {byte_of(127.5f), byte_of(127.5f), byte_of(127.5f)});

    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, raw.size()));
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

fs::path write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// ---- Reading the picture ----

bool is_red(Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; }
bool is_blue(Rgb c) { return c.b > 150 && c.r < 90 && c.g < 90; }
bool is_dark(Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; }

// The share of grid samples whose channels differ by more than 48.
double differing_share(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].r - b[i].r) > 48 || std::abs(a[i].g - b[i].g) > 48 || std::abs(a[i].b - b[i].b) > 48) ++differing;
    return static_cast<double>(differing) / static_cast<double>(a.size());
}

struct SceneRun : WindowedRun {
    SceneRun(const std::string& settings, const std::vector<std::string>& args) { start(settings, args); }
    ~SceneRun() {
        if (window && x.request_close(*window)) nuvra->wait_exit(20s);
    }
    Rgb at(const Screenshot& shot, int wx, int wy) const { return shot.at(window->x + wx, window->y + wy); }
    // Polls until the screenshot satisfies `matches`; the last one taken is returned either way.
    std::optional<Screenshot> wait_for(const std::function<bool(const Screenshot&)>& matches, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            Screenshot shot = x.screenshot();
            if (matches(shot)) return shot;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(100ms);
        }
    }
    // The framed view of the test scene: the sphere in the middle, the plane around it, the
    // window's corner beyond the plane dark.
    bool shows_framed_scene(const Screenshot& shot) const {
        return is_red(at(shot, 320, 180)) && is_blue(at(shot, 320 - 120, 180)) && is_blue(at(shot, 320 + 120, 180)) &&
               is_dark(at(shot, 10, 10));
    }
    // A screenshot once two taken half a second apart agree on the samples (at most 20 s).
    Screenshot steady_shot() {
        Screenshot last = x.screenshot();
        for (int tries = 0; tries < 40; ++tries) {
            std::this_thread::sleep_for(500ms);
            Screenshot now = x.screenshot();
            const bool same = differing_share(samples(last), samples(now)) == 0;
            last = std::move(now);
            if (same) break;
        }
        return last;
    }
    std::vector<Rgb> steady_samples() { return samples(steady_shot()); }
    // Samples of the window on a 32 x 18 grid.
    std::vector<Rgb> samples(const Screenshot& shot) const {
        std::vector<Rgb> out;
        for (int gy = 0; gy < 18; ++gy)
            for (int gx = 0; gx < 32; ++gx) out.push_back(at(shot, gx * 20 + 10, gy * 20 + 10));
        return out;
    }
};

std::vector<Rgb> framed_samples_of(const fs::path& scene, const std::string& shot_name) {
    SceneRun run(kMonoSettings, {scene.string()});
    EXPECT_TRUE(run.window) << read_text(run.log);
    if (!run.window) return {};
    const auto shot = run.wait_for([&](const Screenshot& s) { return run.shows_framed_scene(s); }, 60s);
    EXPECT_TRUE(shot) << read_text(run.log);
    EXPECT_NE(read_text(run.log).find("splat scene opened: 100000 gaussians"), std::string::npos) << read_text(run.log);
    if (!shot) return {};
    // The loading card fades out over the picture: it is compared once it stands still.
    const Screenshot steady = run.steady_shot();
    steady.save_png(test_output_dir() / shot_name);
    EXPECT_TRUE(run.shows_framed_scene(steady)) << "the opening search moved the camera first";
    return run.samples(steady);
}

TEST(SplatScene, EveryFormatShowsTheSphereBeforeThePlaneAlike) {
    TempDir media;
    const std::vector<TestSplat> splats = sphere_before_plane();
    const fs::path ply = write_file(media.path() / "scene.ply", ply_of(splats, splats.size()));
    const std::vector<Rgb> reference = framed_samples_of(ply, "splat_scene_ply.png");
    ASSERT_FALSE(reference.empty());
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } others[] = {{"scene.splat", dot_splat_of(splats)}, {"scene.spz", spz_of(splats)}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        const fs::path path = write_file(media.path() / other.name, other.bytes);
        const std::vector<Rgb> samples = framed_samples_of(path, std::string("splat_scene_") + (other.name + 6) + ".png");
        ASSERT_FALSE(samples.empty());
        EXPECT_LT(differing_share(reference, samples), 0.03);
    }
}

// The horizontal centre of the run of pixels along the window's middle row that contains its
// centre and that `inside` accepts.
double run_centre(const SceneRun& run, const Screenshot& shot, const std::function<bool(Rgb)>& inside) {
    int left = 320, right = 320;
    while (left > 0 && inside(run.at(shot, left - 1, 180))) --left;
    while (right < 639 && inside(run.at(shot, right + 1, 180))) ++right;
    return (left + right) / 2.0;
}

TEST(SplatScene, TheSphereComesOutOfTheScreenInAnaglyph) {
    TempDir media;
    const fs::path ply = write_file(media.path() / "scene.ply", ply_of(sphere_before_plane(), kSplatCount));
    SceneRun run(kAnaglyphSettings, {ply.string()});
    ASSERT_TRUE(run.window) << read_text(run.log);
    // Red through the left eye's red channel, the plane's blue through the right eye's: the
    // middle shows the sphere's red in the left eye where the right eye still sees it.
    const auto shot = run.wait_for(
        [&](const Screenshot& s) {
            const Rgb centre = run.at(s, 320, 180), plane = run.at(s, 200, 180);
            return centre.r > 150 && centre.b < 90 && plane.b > 150 && plane.r < 90;
        },
        60s);
    run.x.screenshot().save_png(test_output_dir() / "splat_scene_anaglyph.png");
    ASSERT_TRUE(shot) << read_text(run.log);
    const double left_eye = run_centre(run, *shot, [](Rgb c) { return c.r > 128; });
    const double right_eye = run_centre(run, *shot, [](Rgb c) { return c.b < 128; });
    // Nearer than the screen: crossed eyes, the left eye's sphere to the right of the right eye's.
    EXPECT_GT(left_eye, right_eye + 1.5) << left_eye << " vs " << right_eye;
}

TEST(SplatScene, ADroppedSceneOpensAndTheMouseSteersItsCamera) {
    TempDir media;
    const fs::path ply = write_file(media.path() / "scene.ply", ply_of(sphere_before_plane(), kSplatCount));
    SceneRun run(kMonoSettings, {});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "render loop: first frame presented", 30s)) << read_text(run.log);
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, run.window->x + 320, run.window->y + 180, {ply.string()}));
    ASSERT_TRUE(run.wait_for([&](const Screenshot& s) { return run.shows_framed_scene(s); }, 60s)) << read_text(run.log);

    // Once the opening search has settled (and the camera moved to its view, when it did), the
    // camera stays until the mouse moves it.
    ASSERT_TRUE(wait_for_text(run.log, "splat: opening view", 60s) || wait_for_text(run.log, "splat: no candidate view", 1s))
        << read_text(run.log);
    if (read_text(run.log).find("splat: opening view moved") != std::string::npos)
        EXPECT_TRUE(run.wait_for([&](const Screenshot& s) { return !run.shows_framed_scene(s); }, 20s)) << read_text(run.log);
    const std::vector<Rgb> before = run.steady_samples();
    run.x.screenshot().save_png(test_output_dir() / "splat_scene_settled.png");
    EXPECT_LT(std::count_if(before.begin(), before.end(), is_dark), static_cast<long>(before.size())) << "nothing drawn";

    const int cx = run.window->x + 180, cy = run.window->y + 180;
    run_on(run.x, "xdotool mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1 mousemove --sync " +
                      std::to_string(cx + 40) + " " + std::to_string(cy) + " sleep 0.2 mousemove --sync " + std::to_string(cx + 280) +
                      " " + std::to_string(cy + 40) + " sleep 0.3 mouseup 1");
    const auto orbited = run.wait_for([&](const Screenshot& s) { return differing_share(before, run.samples(s)) > 0.03; }, 20s);
    run.x.screenshot().save_png(test_output_dir() / "splat_scene_orbited.png");
    ASSERT_TRUE(orbited) << read_text(run.log);

    (void)run.steady_shot();  // the orbit has come to rest
    // The wheel moves the camera (how far and which way is the camera's own unit test: the
    // opening view differs from run to run, so the picture is only seen to change).
    const std::vector<Rgb> before_wheel = run.samples(run.x.screenshot());
    run_on(run.x, "xdotool mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy) + " click 4 click 4 click 4 click 4");
    const auto closer = run.wait_for([&](const Screenshot& s) { return differing_share(before_wheel, run.samples(s)) > 0.03; }, 20s);
    run.x.screenshot().save_png(test_output_dir() / "splat_scene_closer.png");
    EXPECT_TRUE(closer) << read_text(run.log);
}

TEST(SplatScene, ADamagedFileShowsItsReadersTextAndTheProgramKeepsRunning) {
    TempDir media;
    // The header promises 100,000 records; the file holds ten of them.
    const fs::path damaged = write_file(media.path() / "damaged.ply", ply_of(sphere_before_plane(), 10));
    SceneRun run(kMonoSettings, {damaged.string()});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "decoder open failed for " + damaged.string(), 60s)) << read_text(run.log);
    std::this_thread::sleep_for(1s);
    run.x.screenshot().save_png(test_output_dir() / "splat_scene_damaged.png");
    const std::string log = read_text(run.log);
    EXPECT_EQ(log.find("not supported"), std::string::npos) << log;

    // Still running: a good scene dropped afterwards opens.
    const fs::path ply = write_file(media.path() / "scene.ply", ply_of(sphere_before_plane(), kSplatCount));
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, run.window->x + 320, run.window->y + 180, {ply.string()}));
    EXPECT_TRUE(run.wait_for([&](const Screenshot& s) { return run.shows_framed_scene(s); }, 60s)) << read_text(run.log);
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    run.window.reset();
}

}  // namespace
}  // namespace nuvra::test
