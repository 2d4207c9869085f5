#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "detection/insta360/insta360.h"
#include "detection_log.h"
#include "support/temp_dir.h"

namespace nuvra::detection::insta360 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string join(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += (out.empty() ? "" : "_") + t;
    return out;
}

// A circle-layout line: count, six numbers per lens, raw width and height, lens type.
std::string circle_line(int lenses, const std::string& lens_type = "7") {
    std::vector<std::string> t{std::to_string(lenses)};
    for (int i = 0; i < lenses; ++i)
        for (const char* v : {"1440.5", "1500", "1520", "0.1", "-0.2", "180"}) t.push_back(v);
    t.insert(t.end(), {"3040", "3040", lens_type});
    return join(t);
}

// A unified-layout line with `coefficients` numbers per lens (16 Brown, 24 RadtanPro).
std::string unified_line(int lenses, int coefficients, std::uint32_t layout, std::vector<std::string> widths = {},
                         std::vector<std::string> types = {}) {
    std::vector<std::string> t{std::to_string(lenses)};
    for (int i = 0; i < lenses; ++i) {
        t.insert(t.end(), {"0.9", "800", "801", "1500", "1501", "0.01", "0.02", "0.03", "0", "0", "0"});
        for (int k = 11; k < coefficients; ++k) t.push_back("0.00" + std::to_string(k % 10));
        t.push_back(widths.size() > static_cast<std::size_t>(i) ? widths[i] : "3040");
        t.push_back("3040");
        t.push_back(types.size() > static_cast<std::size_t>(i) ? types[i] : "12");
    }
    t.push_back(std::to_string(layout));
    return join(t);
}

TEST(LensProfile, CircleLayout) {
    const auto rig = insta360_lens_profile("  " + circle_line(2) + "\n");
    ASSERT_TRUE(rig);
    ASSERT_EQ(rig->lenses.size(), 2u);
    EXPECT_EQ(std::get<CircleLens>(rig->lenses[0].projection).radius, 1440.5f);
    EXPECT_EQ(rig->lenses[1].angle_c, 180.0f);
    EXPECT_EQ(rig->raw_width, 3040u);
    EXPECT_EQ(rig->lens_type, 7u);
    EXPECT_FALSE(rig->crop);
    EXPECT_EQ(insta360_lens_profile(circle_line(2, "300"))->lens_type, 44u);
    EXPECT_EQ(insta360_lens_profile(circle_line(1, "+5"))->lens_type, 5u);

    const std::string line = circle_line(2);
    EXPECT_FALSE(insta360_lens_profile(line.substr(0, line.rfind('_'))));  // 15 tokens
    const std::string bad_tail = line.substr(0, line.rfind('_'));
    EXPECT_FALSE(insta360_lens_profile(bad_tail + "_65536"));             // neither layout
    EXPECT_FALSE(insta360_lens_profile(bad_tail + "_196608"));            // unified, wrong count
    for (const char* count : {"0", "9", "-2", "+", "x"}) {
        std::string other = line;
        other.replace(0, 1, count);
        EXPECT_FALSE(insta360_lens_profile(other)) << count;
    }
    EXPECT_FALSE(insta360_lens_profile("2_ 1440.5" + line.substr(line.find('_', 2))));  // space inside
    std::string zero_radius = line;
    zero_radius.replace(2, 6, "0");
    EXPECT_FALSE(insta360_lens_profile(zero_radius));
    EXPECT_FALSE(insta360_lens_profile("1__1500_1520_0_0_0_3040_3040_7"));  // empty token
}

TEST(LensProfile, UnifiedLayout) {
    const std::uint32_t brown = 3u << 16, radtan = 6u << 16;
    const auto rig = insta360_lens_profile(unified_line(2, 16, brown));
    ASSERT_TRUE(rig);
    const auto& lens = std::get<UnifiedLens>(rig->lenses[1].projection);
    EXPECT_EQ(lens.fy, 801);
    EXPECT_EQ(std::get<BrownDistortion>(lens.distortion).p[1], 0.005);
    EXPECT_EQ(rig->lenses[1].center_x, 1500.0f);
    EXPECT_EQ(rig->lenses[1].angle_c, 0.03f);
    EXPECT_EQ(rig->lens_type, 12u);
    const auto radtan_rig = insta360_lens_profile(unified_line(1, 24, radtan));
    ASSERT_TRUE(radtan_rig);
    EXPECT_EQ(std::get<RadtanProDistortion>(std::get<UnifiedLens>(radtan_rig->lenses[0].projection).distortion).d[12],
              0.003);

    EXPECT_FALSE(insta360_lens_profile(unified_line(2, 16, brown, {"3040", "3000"})));
    EXPECT_FALSE(insta360_lens_profile(unified_line(2, 16, brown, {}, {"12", "13"})));
    EXPECT_FALSE(insta360_lens_profile(unified_line(2, 24, brown)));  // count of the other layout

    const std::uint32_t mirrored = brown + 5 * 256;
    const std::size_t before = test::log_line_count();
    EXPECT_FALSE(insta360_lens_profile(unified_line(2, 16, mirrored)));
    EXPECT_NE(test::last_log_line().find("insta360: the stated lens model mirrors lens 0, which is not projected"),
              std::string::npos);
    EXPECT_EQ(test::log_line_count(), before + 1);
    EXPECT_TRUE(insta360_lens_profile(unified_line(1, 16, mirrored)));
}

// ---- motion samples -----------------------------------------------------------------------------

template <class T>
void put(Bytes& out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

struct Sample {
    std::uint64_t timestamp;
    std::array<double, 3> accel, gyro;
};

Bytes full_samples(const std::vector<Sample>& samples) {
    Bytes out;
    for (const Sample& s : samples) {
        put(out, s.timestamp);
        for (double v : s.accel) put(out, v);
        for (double v : s.gyro) put(out, v);
    }
    return out;
}

// A camera at rest, z up: the accelerometer reads +1 g along z.
std::vector<Sample> resting(std::size_t count, std::uint64_t step, std::uint64_t first = 0) {
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < count; ++i) samples.push_back({first + i * step, {0, 0, 1}, {0, 0, 0}});
    return samples;
}

TEST(GravityTrack, ClockUnitAndSlots) {
    const MotionFormat format{};
    const struct {
        std::uint64_t step;
        std::size_t slots;
    } cases[] = {{1000, 11}, {5, 51}, {100, 2}, {20, 201}};  // µs, ms, µs (10 kHz), ms (50 Hz) over 100 steps
    for (const auto& c : cases) {
        const auto track = insta360_gravity_track(full_samples(resting(101, c.step)), format);
        ASSERT_TRUE(track) << c.step;
        EXPECT_EQ(track->vectors.size(), c.slots) << c.step;
        EXPECT_NEAR(track->vectors[0][2], -1.0f, 1e-6);
    }
    EXPECT_FALSE(insta360_gravity_track(full_samples(resting(101, 1000000)), format));  // 1 or 0.001 per second
    EXPECT_FALSE(insta360_gravity_track(full_samples(resting(1, 1000)), format));
    EXPECT_FALSE(insta360_gravity_track(Bytes(55), format));
    EXPECT_FALSE(insta360_gravity_track(Bytes(), format));
}

TEST(GravityTrack, TimestampSpanMustFitTheSamples) {
    const MotionFormat format{};
    const auto even = insta360_gravity_track(full_samples(resting(1000, 10010)), format);  // 10 s
    ASSERT_TRUE(even);
    EXPECT_NEAR(static_cast<double>(even->vectors.size()), 1000, 2);

    std::vector<Sample> stretched = resting(1000, 10010);
    stretched.back().timestamp = 30000000;  // the last one 30 s in: 3,000 slots for 1,000 samples
    const std::size_t before = test::log_line_count();
    EXPECT_FALSE(insta360_gravity_track(full_samples(stretched), format));
    EXPECT_NE(test::last_log_line().find("insta360: motion timestamps span 30 s over 1000 samples"), std::string::npos)
        << test::last_log_line();
    EXPECT_EQ(test::log_line_count(), before + 1);
}

TEST(GravityTrack, FollowsARotatingCamera) {
    // A quarter turn about x in one second; gravity (down, -z at the start) turns the other way
    // in the camera's frame. The accelerometer agrees with the gyroscope.
    const double rate = std::numbers::pi / 2;
    std::vector<Sample> samples;
    for (int i = 0; i <= 1000; ++i) {
        const double angle = -rate * i / 1000.0;
        const std::array<double, 3> down{0, std::sin(angle), -std::cos(angle)};
        samples.push_back({static_cast<std::uint64_t>(i) * 1000, {-down[0], -down[1], -down[2]}, {rate, 0, 0}});
    }
    const auto track = insta360_gravity_track(full_samples(samples), {.start_timestamp = 0});
    ASSERT_TRUE(track);
    const auto at_end = gravity_at_time(*track, 1.0);
    ASSERT_TRUE(at_end);
    const double angle = -rate;
    EXPECT_NEAR((*at_end)[1], std::sin(angle), 0.02);
    EXPECT_NEAR((*at_end)[2], -std::cos(angle), 0.02);
}

TEST(GravityTrack, SamplingClampsAndInterpolates) {
    const GravityTrack one{{{0, 0, -1}}, 5.0};
    EXPECT_EQ(gravity_at_time(one, -100), (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(gravity_at_time(one, 100), (std::array<float, 3>{0, 0, -1}));
    const GravityTrack two{{{1, 0, 0}, {0, 1, 0}}, 0.0};
    const auto middle = gravity_at_time(two, 0.005);
    EXPECT_NEAR((*middle)[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR((*middle)[1], std::sqrt(0.5), 1e-6);
    EXPECT_EQ(gravity_at_time(two, 1.0), (std::array<float, 3>{0, 1, 0}));
    EXPECT_FALSE(gravity_at_time(GravityTrack{}, 0));
}

TEST(GravityTrack, ZeroAccelerationDoesNotSeed) {
    std::vector<Sample> samples = resting(200, 1000);
    samples[0].accel = {0, 0, 0};
    samples[1].accel = {0, 0, 0};
    const auto track = insta360_gravity_track(full_samples(samples), {});
    ASSERT_TRUE(track);  // the backward pass covers the first slots
    EXPECT_NEAR(track->vectors[0][2], -1.0f, 1e-6);
}

TEST(RestingGravity, SteadiestWindowAndSearchStart) {
    std::vector<Sample> samples = resting(1000, 1000);
    for (std::size_t i = 0; i < 500; ++i) samples[i].accel = {0.3, 0, 1.2};  // handled, not resting
    MotionFormat format{.start_timestamp = 700 * 1000};
    const auto gravity = insta360_resting_gravity(full_samples(samples), format);
    ASSERT_TRUE(gravity);
    EXPECT_EQ(gravity->samples, 500u);  // only 300 samples after the start: the search starts at 0
    EXPECT_NEAR(gravity->direction[2], -1.0f, 1e-6);
    EXPECT_NEAR(gravity->magnitude_error, 0.0f, 1e-6);

    EXPECT_FALSE(insta360_resting_gravity(Bytes(55), format));
    const std::size_t before = test::log_line_count();
    EXPECT_FALSE(insta360_resting_gravity(Bytes(57), format));
    EXPECT_NE(test::last_log_line().find("insta360: motion record of 57 bytes is not a multiple of the 56-byte sample"),
              std::string::npos);
    EXPECT_EQ(test::log_line_count(), before + 1);
}

Bytes compact_samples(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        put<std::uint64_t>(out, i * 1000);
        for (std::uint16_t v : {32768, 32768, 32768 + 2048, 32768, 32768, 32768}) put(out, v);  // 1/16 of 16 g
    }
    return out;
}

TEST(RestingGravity, CompactSamplesNeedNoGyroScale) {
    const MotionFormat compact{.compact = true};
    const auto gravity = insta360_resting_gravity(compact_samples(100), compact);
    ASSERT_TRUE(gravity);
    EXPECT_NEAR(gravity->magnitude_error, 0.0f, 1e-6);
    EXPECT_FALSE(insta360_gravity_track(compact_samples(100), compact));
    MotionFormat with_gyro = compact;
    with_gyro.gyro_scale = 2000.0f;
    EXPECT_TRUE(insta360_gravity_track(compact_samples(100), with_gyro));
}

// ---- trailer ------------------------------------------------------------------------------------

class MemoryReader : public MediaByteReader {
public:
    explicit MemoryReader(Bytes data) : data_(std::move(data)) {}
    std::optional<std::uint64_t> size() override { return data_.size(); }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset > data_.size() || out.size() > data_.size() - offset) return false;
        std::memcpy(out.data(), data_.data() + offset, out.size());
        return true;
    }
    Bytes data_;
};

void varint(Bytes& out, std::uint64_t v) {
    do {
        out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}
void field_bytes(Bytes& out, std::uint32_t number, const Bytes& bytes) {
    varint(out, number << 3 | 2);
    varint(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void field_text(Bytes& out, std::uint32_t number, const std::string& text) { field_bytes(out, number, Bytes(text.begin(), text.end())); }
void field_varint(Bytes& out, std::uint32_t number, std::uint64_t value) {
    varint(out, number << 3);
    varint(out, value);
}

Bytes description(const std::string& model) {
    Bytes m;
    field_text(m, 1, "SER123");
    field_varint(m, 1, 99);  // a varint under a text field's number is skipped
    field_text(m, 2, model);
    field_text(m, 3, "v1.2.3");
    field_text(m, 5, circle_line(2));
    field_text(m, 111, unified_line(2, 16, 3u << 16));
    Bytes crop;
    for (std::uint32_t f = 1; f <= 6; ++f) field_varint(crop, f, f == 5 ? (1ull << 32) + 7 : 1000 * f);
    field_bytes(m, 27, crop);
    field_varint(m, 24, 0);
    return m;
}

struct Record {
    std::uint8_t id;
    Bytes data;
};

// Media bytes, then each record's data followed by its header, the last header in the footer.
Bytes trailer_file(const std::vector<Record>& records, std::size_t media_bytes = 100, std::int64_t length_change = 0) {
    Bytes file(media_bytes, 0x55);
    const std::size_t trailer_start = file.size();
    std::array<std::uint8_t, 6> last_header{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        file.insert(file.end(), records[i].data.begin(), records[i].data.end());
        std::array<std::uint8_t, 6> header{0, records[i].id};
        const auto size = static_cast<std::uint32_t>(records[i].data.size());
        std::memcpy(&header[2], &size, 4);
        if (i + 1 < records.size()) file.insert(file.end(), header.begin(), header.end());
        else last_header = header;
    }
    Bytes footer(78, 0);
    std::copy(last_header.begin(), last_header.end(), footer.begin());
    const auto length = static_cast<std::uint32_t>(file.size() + 78 - trailer_start + length_change);
    std::memcpy(&footer[38], &length, 4);
    const std::string signature = "8db42d694ccc418790edff439fe026bf";
    std::copy(signature.begin(), signature.end(), footer.begin() + 46);
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

TEST(Insta360Trailer, DescriptionMotionAndRigs) {
    MemoryReader reader(trailer_file({{3, full_samples(resting(600, 1000))}, {7, Bytes(10)}, {1, description("X3")}}));
    const auto meta = parse_insta360_metadata(reader);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->serial, "SER123");
    EXPECT_EQ(meta->model, "X3");
    EXPECT_EQ(meta->firmware, "v1.2.3");
    ASSERT_TRUE(meta->rig && meta->second_rig);
    EXPECT_TRUE(std::holds_alternative<CircleLens>(meta->rig->lenses[0].projection));
    EXPECT_TRUE(std::holds_alternative<UnifiedLens>(meta->second_rig->lenses[0].projection));
    const WindowCrop crop{1000, 2000, 3000, 4000, 7, 6000};
    EXPECT_EQ(meta->rig->crop, crop);
    EXPECT_EQ(meta->second_rig->crop, crop);
    ASSERT_TRUE(meta->resting_gravity && meta->gravity_track);
    EXPECT_EQ(meta->resting_gravity->samples, 500u);
    EXPECT_EQ(meta->gravity_track->vectors.size(), 60u);
}

TEST(Insta360Trailer, NewestDescriptionAndIndexedRecords) {
    MemoryReader two(trailer_file({{1, description("older")}, {1, description("newer")}}));
    EXPECT_EQ(parse_insta360_metadata(two)->model, "newer");

    // The backward walk stops at a header whose size runs out of the trailer; the index still
    // names the description record (4 padding bytes and a 6-byte header in front of it).
    Bytes index{1, 0};
    const Bytes desc = description("indexed");
    const auto size = static_cast<std::uint32_t>(desc.size());
    const std::uint32_t offset = 10;
    index.resize(10);
    std::memcpy(&index[2], &size, 4);
    std::memcpy(&index[6], &offset, 4);
    Bytes file = trailer_file({{9, Bytes(4)}, {1, desc}, {0, index}});
    const std::size_t broken_header = 100 + 4 + 6 + desc.size();  // the description's own header
    const std::uint32_t huge = 0xFFFFFF;
    std::memcpy(&file[broken_header + 2], &huge, 4);
    MemoryReader indexed(file);
    const auto meta = parse_insta360_metadata(indexed);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->model, "indexed");
    EXPECT_FALSE(meta->gravity_track);
}

TEST(Insta360Trailer, BrokenOrMissingTrailers) {
    MemoryReader too_long(trailer_file({{1, description("X3")}}, 10, 1000));
    const std::size_t before = test::log_line_count();
    EXPECT_FALSE(parse_insta360_metadata(too_long));
    EXPECT_NE(test::last_log_line().find("insta360: trailer length"), std::string::npos);
    EXPECT_NE(test::last_log_line().find("exceeds file size"), std::string::npos);
    EXPECT_EQ(test::log_line_count(), before + 1);

    MemoryReader no_description(trailer_file({{3, full_samples(resting(10, 1000))}}));
    EXPECT_FALSE(parse_insta360_metadata(no_description));
    MemoryReader plain(Bytes(5000, 0x11));
    EXPECT_FALSE(parse_insta360_metadata(plain));
    MemoryReader tiny(Bytes{'I', 'I'});
    EXPECT_FALSE(parse_insta360_metadata(tiny));
    EXPECT_FALSE(parse_insta360_metadata("/nonexistent/file.insv"));
}

// ---- photo --------------------------------------------------------------------------------------

struct Tag {
    std::uint16_t tag, type;
    Bytes value;  // count = size for ASCII/UNDEFINED; a LONG otherwise
};

// A TIFF file: IFD0 at offset 8, an Exif IFD when `exif` is not empty, values after the IFDs.
Bytes tiff_file(bool big_endian, std::vector<Tag> ifd0, const std::vector<Tag>& exif) {
    Bytes out;
    const auto u16 = [&](Bytes& b, std::uint16_t v) {
        if (big_endian) b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        else b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) { u16(b, static_cast<std::uint16_t>(v >> 16)); u16(b, static_cast<std::uint16_t>(v)); }
        else { u16(b, static_cast<std::uint16_t>(v)); u16(b, static_cast<std::uint16_t>(v >> 16)); }
    };
    const std::uint32_t ifd0_size = 2 + 12 * static_cast<std::uint32_t>(ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    const std::uint32_t exif_at = 8 + ifd0_size;
    if (!exif.empty()) ifd0.push_back({34665, 4, {}});
    const std::uint32_t values_at = exif_at + (exif.empty() ? 0 : 2 + 12 * static_cast<std::uint32_t>(exif.size()) + 4);
    Bytes values;
    const auto write_ifd = [&](Bytes& b, const std::vector<Tag>& tags) {
        u16(b, static_cast<std::uint16_t>(tags.size()));
        for (const Tag& t : tags) {
            u16(b, t.tag);
            u16(b, t.type);
            if (t.tag == 34665) { u32(b, 1); u32(b, exif_at); continue; }
            u32(b, static_cast<std::uint32_t>(t.value.size()));
            if (t.value.size() <= 4) {
                Bytes inline_value = t.value;
                inline_value.resize(4);
                b.insert(b.end(), inline_value.begin(), inline_value.end());
            } else {
                u32(b, values_at + static_cast<std::uint32_t>(values.size()));
                values.insert(values.end(), t.value.begin(), t.value.end());
            }
        }
        u32(b, 0);
    };
    const Bytes magic = big_endian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    out.insert(out.end(), magic.begin(), magic.end());
    u32(out, 8);
    write_ifd(out, ifd0);
    if (!exif.empty()) write_ifd(out, exif);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

Tag ascii(std::uint16_t tag, const std::string& text) { return {tag, 2, Bytes(text.begin(), text.end() + 0)}; }
Tag undefined(std::uint16_t tag, const std::string& text) { return {tag, 7, Bytes(text.begin(), text.end())}; }

TEST(Insta360Photo, UserCommentOrMakerNote) {
    const std::string line = circle_line(2);
    const std::vector<Tag> ifd0{ascii(272, std::string("Insta360 X3\0", 12)), ascii(305, "fw 1.0"), ascii(50735, "IXS1")};
    MemoryReader comment(tiff_file(false, ifd0, {undefined(37510, "INSTA360  " + line + " trailing words")}));
    const auto meta = parse_insta360_metadata(comment);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->model, "Insta360 X3");
    EXPECT_EQ(meta->firmware, "fw 1.0");
    EXPECT_EQ(meta->serial, "IXS1");
    ASSERT_TRUE(meta->rig);
    EXPECT_EQ(meta->rig->lenses.size(), 2u);
    EXPECT_FALSE(meta->second_rig || meta->gravity_track || meta->resting_gravity);

    MemoryReader both(tiff_file(true, ifd0, {undefined(37500, std::string("\0\0", 2) + circle_line(1)),
                                             undefined(37510, "INSTA360" + line)}));
    const auto maker_note = parse_insta360_metadata(both);
    ASSERT_TRUE(maker_note);
    EXPECT_EQ(maker_note->rig->lenses.size(), 1u);

    MemoryReader unmarked(tiff_file(false, ifd0, {undefined(37510, line)}));
    EXPECT_FALSE(parse_insta360_metadata(unmarked));
    MemoryReader not_tiff(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0});
    EXPECT_FALSE(parse_insta360_metadata(not_tiff));
}

TEST(Insta360Photo, PlainFileByLocator) {
    nuvra::test::TempDir dir;
    const Bytes file = tiff_file(false, {undefined(37500, circle_line(2))}, {});
    const auto path = dir.path() / "photo.insp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const auto meta = parse_insta360_metadata(path.string());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->rig->raw_height, 3040u);
    EXPECT_FALSE(meta->model);
}

}  // namespace
}  // namespace nuvra::detection::insta360
