#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "video/splat/licht/licht.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::licht {
namespace {

using test::put_f32;
using test::put_u32;
using test::put_u64;
using test::StoredSplat;
using Bytes = std::vector<std::uint8_t>;

void set_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set_text(Bytes& b, std::size_t at, std::string_view text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// The six role tensors of a cloud at a degree: positions, DC, scales, rotations, opacities, bands.
struct RoleTensors {
    std::vector<std::vector<std::uint64_t>> shapes;
    std::vector<std::vector<float>> values;
};
RoleTensors roles_of(const std::vector<StoredSplat>& cloud, unsigned degree) {
    const std::uint64_t n = cloud.size(), k = (degree + 1) * (degree + 1) - 1;
    RoleTensors r;
    r.shapes = {{n, 3}, {n, 1, 3}, {n, 3}, {n, 4}, {n, 1}, {n, k, 3}};
    r.values.resize(6);
    for (const StoredSplat& s : cloud) {
        r.values[0].insert(r.values[0].end(), s.position.begin(), s.position.end());
        r.values[1].insert(r.values[1].end(), s.dc.begin(), s.dc.end());
        r.values[2].insert(r.values[2].end(), s.log_scale.begin(), s.log_scale.end());
        r.values[3].insert(r.values[3].end(), s.rotation.begin(), s.rotation.end());
        r.values[4].push_back(s.logit_opacity);
        for (std::uint64_t j = 0; j < k; ++j)
            for (int c = 0; c < 3; ++c) r.values[5].push_back(s.rest[c * 15 + j]);
    }
    return r;
}

Bytes checkpoint_chapter(const RoleTensors& r, std::uint32_t n) {
    Bytes out(64, 0);
    set_text(out, 0, "PKFL");
    out[4] = 2;
    set_u64(out, 12, n);  // the count's upper neighbour stays zero
    for (std::size_t t = 0; t < 6; ++t) {
        Bytes head(24, 0);
        set_text(head, 0, "TSFL");
        head[10] = static_cast<std::uint8_t>(r.shapes[t].size());
        set_u64(head, 16, r.values[t].size());
        out.insert(out.end(), head.begin(), head.end());
        for (std::uint64_t d : r.shapes[t]) put_u64(out, d);
        for (float v : r.values[t]) put_f32(out, v);
    }
    return out;
}

// A splat chapter with the tensors in manifest order `ids` (the role of id i: 0 1 3 4 5 2).
Bytes splat_chapter(const RoleTensors& r, std::vector<std::uint32_t> ids = {0, 1, 2, 3, 4, 5}) {
    const std::size_t role_of_id[6] = {0, 1, 5, 2, 3, 4};
    const std::uint64_t data = 48 + 64 * ids.size();
    Bytes out(data, 0);
    set_text(out, 0, std::string_view("LFSPLT2\0", 8));
    out[8] = 2;
    out[24] = static_cast<std::uint8_t>(ids.size());
    set_u64(out, 32, data);
    std::uint64_t at = data;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::size_t e = 40 + 64 * k;
        const std::size_t role = role_of_id[ids[k] % 6];
        out[e] = static_cast<std::uint8_t>(ids[k]);
        out[e + 5] = static_cast<std::uint8_t>(r.shapes[role].size());
        for (std::size_t d = 0; d < r.shapes[role].size(); ++d) set_u64(out, e + 8 + 8 * d, r.shapes[role][d]);
        set_u64(out, e + 40, at);
        set_u64(out, e + 48, 4 * r.values[role].size());
        at += 4 * r.values[role].size();
    }
    for (std::uint32_t id : ids)
        for (float v : r.values[role_of_id[id % 6]]) put_f32(out, v);
    return out;
}

struct Chapter {
    std::string tag;
    Bytes bytes;
    std::uint8_t codec = 0;  // 0 stored, 1 zstd, 2 zstd of byte planes
    std::uint64_t sequence = 0;
    std::uint8_t flag = 0;
    bool framed = false;
};

Bytes stored_form(const Chapter& c) {
    Bytes payload = c.bytes;
    if (c.codec == 2) {
        const std::size_t n = payload.size() / 4;
        Bytes planes(payload.size());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t p = 0; p < 4; ++p) planes[p * n + i] = payload[4 * i + p];
        payload = planes;
    }
    if (c.codec == 0) return payload;
    if (!c.framed) return test::zstd_bytes(payload);
    // Two frames, split in the middle.
    const std::size_t half = payload.size() / 2;
    const Bytes first = test::zstd_bytes(Bytes(payload.begin(), payload.begin() + half));
    const Bytes second = test::zstd_bytes(Bytes(payload.begin() + half, payload.end()));
    Bytes out(16, 0);
    set_text(out, 0, std::string_view("LFSZFRM\0", 8));
    out[12] = 2;
    put_u64(out, first.size());
    put_u64(out, half);
    put_u64(out, second.size());
    put_u64(out, payload.size() - half);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// A generation: the commit and index of a set of chapters, appended to the file.
std::uint64_t append_generation(Bytes& file, const std::vector<Chapter>& chapters, bool compress_index) {
    Bytes index(64 + 96 * chapters.size(), 0);
    set_text(index, 0, "LFSINDEX");
    set_u64(index, 16, chapters.size());
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        const Chapter& c = chapters[k];
        const Bytes stored = stored_form(c);
        const std::size_t e = 64 + 96 * k;
        set_text(index, e, c.tag);
        index[e + 6] = c.flag;
        index[e + 7] = c.codec;
        set_u64(index, e + 40, file.size());
        set_u64(index, e + 48, stored.size());
        set_u64(index, e + 56, c.bytes.size());
        set_u64(index, e + 64, c.sequence);
        file.insert(file.end(), stored.begin(), stored.end());
    }
    const Bytes index_stored = compress_index ? test::zstd_bytes(index) : index;
    const std::uint64_t index_at = file.size();
    file.insert(file.end(), index_stored.begin(), index_stored.end());
    const std::uint64_t commit_at = file.size();
    Bytes commit(256, 0);
    set_text(commit, 0, "LFSCOMIT");
    set_u64(commit, 136, index_at);
    set_u64(commit, 144, index_stored.size());
    set_u64(commit, 152, index.size());
    commit[168] = compress_index ? 1 : 0;
    file.insert(file.end(), commit.begin(), commit.end());
    return commit_at;
}

void write_slot(Bytes& file, std::size_t slot_at, std::uint64_t generation, std::uint64_t commit_at) {
    std::fill(file.begin() + slot_at, file.begin() + slot_at + 4096, 0);
    set_text(file, slot_at, std::string_view("LFSHEAD\0", 8));
    set_u64(file, slot_at + 16, generation);
    set_u64(file, slot_at + 80, commit_at);
    const std::uint32_t crc = crc32c(std::span<const std::uint8_t>(file).subspan(slot_at, 4092));
    for (int i = 0; i < 4; ++i) file[slot_at + 4092 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

Bytes empty_project() {
    Bytes file(12288, 0);
    const std::uint8_t magic[8] = {0x89, 0x4c, 0x46, 0x53, 0x0d, 0x0a, 0x1a, 0x0a};
    std::memcpy(file.data(), magic, 8);
    file[8] = 1;
    file[10] = 7;  // any minor
    return file;
}

// One generation in both slots.
Bytes project(const std::vector<Chapter>& chapters, bool compress_index = false) {
    Bytes file = empty_project();
    const std::uint64_t commit = append_generation(file, chapters, compress_index);
    write_slot(file, 4096, 1, commit);
    write_slot(file, 8192, 1, commit);
    return file;
}

void expect_cloud(const std::expected<SplatCloud, LichtError>& read, const std::vector<StoredSplat>& stored, unsigned degree) {
    ASSERT_TRUE(read) << read.error().text();
    std::vector<Splat> expected;
    for (const StoredSplat& s : stored) expected.push_back(test::decoded(s));
    test::expect_splats_near(read->splats, expected, 1e-6f);
    if (degree == 0) {
        EXPECT_FALSE(read->harmonics);
        return;
    }
    ASSERT_TRUE(read->harmonics);
    EXPECT_EQ(read->harmonics->degree, degree);
    EXPECT_EQ(read->harmonics->coefficients, test::expected_harmonics(stored, degree));
}

TEST(LichtReader, ReadsCheckpointsAndSplatChaptersInEveryStorage) {
    const auto stored = test::known_cloud(40);
    for (unsigned degree : {0u, 1u, 2u, 3u}) {
        const RoleTensors r = roles_of(stored, degree);
        SCOPED_TRACE(degree);
        expect_cloud(read_licht(project({{"CKPT", checkpoint_chapter(r, 40)}})), stored, degree);
        expect_cloud(read_licht(project({{"SPLT", splat_chapter(r), 1}}, true)), stored, degree);
    }
    const RoleTensors r = roles_of(stored, 2);
    expect_cloud(read_licht(project({{"CKPT", checkpoint_chapter(r, 40), 1}})), stored, 2);
    expect_cloud(read_licht(project({{"CKPT", checkpoint_chapter(r, 40), 2}})), stored, 2);
    expect_cloud(read_licht(project({{"CKPT", checkpoint_chapter(r, 40), 2, 0, 0, true}})), stored, 2);
    expect_cloud(read_licht(project({{"SPLT", splat_chapter(r, {5, 4, 3, 2, 1, 0}), 1, 0, 0, true}})), stored, 2);
}

TEST(LichtReader, ChoosesTheNewestReadableHeadAndChapter) {
    const auto a = test::known_cloud(6, 1), b = test::known_cloud(9, 2), c = test::known_cloud(3, 3);
    Bytes file = empty_project();
    const std::uint64_t commit_a = append_generation(file, {{"CKPT", checkpoint_chapter(roles_of(a, 1), 6)}}, false);
    const std::uint64_t commit_b = append_generation(file, {{"CKPT", checkpoint_chapter(roles_of(b, 1), 9)}}, true);
    write_slot(file, 4096, 9, commit_a);
    write_slot(file, 8192, 3, commit_b);
    expect_cloud(read_licht(file), a, 1);  // the greater generation
    file[4096 + 100] ^= 1;                 // slot A no longer matches its checksum
    expect_cloud(read_licht(file), b, 1);
    file[8192 + 4093] ^= 1;
    EXPECT_EQ(read_licht(file).error().text(), ".licht carries no readable head slot, so no generation can be selected");

    write_slot(file, 4096, 7, commit_a);
    write_slot(file, 8192, 7, commit_b);
    expect_cloud(read_licht(file), a, 1);  // a tie keeps slot A

    // The greatest sequence among unflagged checkpoints wins over any splat chapter; without a
    // checkpoint, the later of two equal splat chapters.
    const Bytes newest = project({{"CKPT", checkpoint_chapter(roles_of(a, 0), 6), 0, 5},
                                  {"SPLT", splat_chapter(roles_of(c, 0)), 0, 99},
                                  {"CKPT", checkpoint_chapter(roles_of(b, 0), 9), 0, 9},
                                  {"CKPT", checkpoint_chapter(roles_of(c, 0), 3), 0, 50, 1}});
    expect_cloud(read_licht(newest), b, 0);
    const Bytes splats = project({{"SPLT", splat_chapter(roles_of(a, 0)), 0, 4}, {"SPLT", splat_chapter(roles_of(c, 0)), 0, 4}});
    expect_cloud(read_licht(splats), c, 0);
}

TEST(LichtReader, RefusesDamagedProjectsWithTheirTexts) {
    const auto stored = test::known_cloud(2);
    const RoleTensors r = roles_of(stored, 1);
    RoleTensors bad_bands = r;
    bad_bands.shapes[5] = {2, 4, 3};
    bad_bands.values[5].resize(24);
    RoleTensors bad_positions = r;
    bad_positions.shapes[0] = {2, 4};
    bad_positions.values[0].resize(8);
    Bytes grammar = project({{"CKPT", checkpoint_chapter(r, 2)}});
    grammar[8] = 2;
    grammar[10] = 0;
    Bytes magic = project({{"CKPT", checkpoint_chapter(r, 2)}});
    magic[3] = 'X';
    Bytes near_end = empty_project();
    write_slot(near_end, 4096, 1, near_end.size() - 255);
    Bytes index_outside = project({{"CKPT", checkpoint_chapter(r, 2)}});
    set_u64(index_outside, index_outside.size() - 256 + 144, 1u << 30);
    Bytes checkpoint_version = checkpoint_chapter(r, 2);
    checkpoint_version[4] = 4;
    Bytes too_many = checkpoint_chapter(r, 2);
    set_u64(too_many, 12, 64'000'001);
    Bytes splat_version = splat_chapter(r);
    splat_version[8] = 3;
    Bytes past_end = project({{"CKPT", checkpoint_chapter(r, 2)}});
    set_u64(past_end, past_end.size() - 256 - 160 + 64 + 48, 1u << 20);  // the chapter's stored length

    struct Case {
        Bytes file;
        std::string text;
    };
    const Case cases[] = {
        {Bytes(12287, 0), "file is too small to be a .licht project"},
        {magic, "file is too small to be a .licht project"},
        {grammar, "unsupported .licht grammar 2.0"},
        {near_end, ".licht head points at 12033, where no commit record stands"},
        {past_end, ".licht chapter CKPT runs past the end of the file"},
        {project({{"CKPT", checkpoint_chapter(r, 2), 3}}), ".licht chapter CKPT does not decompress: unsupported compression 3"},
        {project({{"CKPT", checkpoint_chapter(r, 2), 0, 0, 1}}), ".licht holds no scene chapter at all"},
        {project({{"CKPT", checkpoint_version}}), "the .licht checkpoint is version 4, which this build does not read"},
        {project({{"CKPT", too_many}}), ".licht declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {project({{"CKPT", checkpoint_chapter(bad_bands, 2)}}),
         "the .licht checkpoint is malformed: the band tensor holds no whole harmonic degree"},
        {project({{"CKPT", checkpoint_chapter(bad_positions, 2)}}), "the .licht checkpoint is malformed: a model tensor has the wrong shape"},
        {project({{"CKPT", Bytes(40, 0), 1, 0, 0, true}}), "the .licht checkpoint is malformed: the checkpoint does not open with its own magic"},
        {project({{"SPLT", splat_version}}), "the .licht splat chapter is version 3, which this build does not read"},
        {project({{"SPLT", splat_chapter(r, {0, 1, 2, 3, 4, 5, 3})}}),
         "the .licht splat chapter is malformed: a tensor descriptor repeats an id or overruns its rank"},
        {project({{"SPLT", splat_chapter(r, {0, 1, 2, 3, 4, 8})}}),
         "the .licht splat chapter is malformed: a tensor descriptor repeats an id or overruns its rank"},
        {project({{"SPLT", splat_chapter(r, {0, 1, 2, 3, 4})}}), "the .licht splat chapter is malformed: the model is missing one of its tensors"},
    };
    for (const Case& c : cases) {
        const auto read = read_licht(c.file);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.text);
    }
    // A checkpoint of no splats is an empty cloud, not an error.
    const auto empty = read_licht(project({{"CKPT", checkpoint_chapter(r, 0)}}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->splats.empty());
}

TEST(LichtTensors, ShapesMatchWithoutTheirUnitDimensions) {
    using S = std::vector<std::uint64_t>;
    EXPECT_TRUE(shapes_match(S{5}, S{5, 1}));
    EXPECT_TRUE(shapes_match(S{1, 5}, S{5, 1}));
    EXPECT_FALSE(shapes_match(S{5, 3}, S{5, 4}));
    EXPECT_TRUE(shapes_match(S{3, 1}, S{1, 3}));
    EXPECT_FALSE(shapes_match(S{5, 3}, S{5}));

    // Degree 2 from a band tensor one splat short: the missing values read as 0.
    Bytes dc, bands;
    for (int i = 0; i < 6; ++i) put_f32(dc, static_cast<float>(i));
    for (int i = 0; i < 8 * 3; ++i) put_f32(bands, 100.0f + static_cast<float>(i));
    const auto block = licht_harmonics(2, 2, dc, bands);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->coefficients.size(), 54u);
    EXPECT_EQ(block->coefficients[9], 1.0f);    // green DC of splat 0
    EXPECT_EQ(block->coefficients[10], 101.0f); // green of its first higher triple
    EXPECT_EQ(block->coefficients[17], 122.0f); // green of its last
    EXPECT_EQ(block->coefficients[28], 0.0f);   // splat 1's bands are missing
    EXPECT_FALSE(licht_harmonics(0, 2, dc, bands));
}

}  // namespace
}  // namespace nuvra::video::splat::licht
