// USD crate layers: a small writer of the sections the reader reads, the layer it gives, damaged
// files and their error texts, and the value representations one by one.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "support/temp_dir.h"
#include "video/splat/usd/crate.h"
#include "video/splat/usd/usd.h"

namespace nuvra::video::splat::usd {
namespace {

struct Buf {
    std::vector<std::uint8_t> b;
    Buf& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Buf& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
    Buf& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Buf& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
    Buf& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    Buf& raw(std::span<const std::uint8_t> bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

void patch_u64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Chunk count 0, then one LZ4 block of literals only.
std::vector<std::uint8_t> chunked(std::span<const std::uint8_t> data) {
    Buf out;
    out.u8(0);
    const std::size_t n = data.size();
    out.u8(static_cast<unsigned>(std::min<std::size_t>(n, 15) << 4));
    if (n >= 15) {
        std::size_t rest = n - 15;
        for (; rest >= 255; rest -= 255) out.u8(255);
        out.u8(static_cast<unsigned>(rest));
    }
    return out.raw(data).b;
}

// A u64 byte size and the compressed integers: common difference 0, every difference 32-bit.
std::vector<std::uint8_t> int_block(const std::vector<std::int64_t>& values) {
    Buf raw;
    raw.u32(0);
    for (std::size_t k = 0; k < (values.size() + 3) / 4; ++k) raw.u8(0xFF);
    std::int64_t previous = 0;
    for (std::int64_t v : values) {
        raw.u32(static_cast<std::uint32_t>(v - previous));
        previous = v;
    }
    const auto packed = chunked(raw.b);
    return Buf{}.u64(packed.size()).raw(packed).b;
}

std::uint64_t rep(unsigned type, std::uint64_t payload, bool inlined = false, bool array = false, bool compressed = false) {
    return payload | std::uint64_t{type} << 48 | std::uint64_t{compressed} << 61 | std::uint64_t{inlined} << 62 | std::uint64_t{array} << 63;
}

// A crate file: bootstrap, the value bytes at offset 24, the sections, then the table of contents.
struct CrateWriter {
    std::array<std::uint8_t, 3> version{0, 8, 0};
    std::vector<std::string> tokens;
    std::vector<std::uint32_t> strings;
    std::vector<std::pair<std::int64_t, std::uint64_t>> fields;
    std::vector<std::int64_t> fieldsets;
    std::vector<std::int64_t> path_indices, path_elements, path_jumps;
    std::vector<std::int64_t> spec_paths, spec_fieldsets, spec_kinds;
    Buf values;
    std::set<std::string> omit;
    std::map<std::string, std::size_t> placed;  // section name -> start in the last build

    std::uint64_t value_offset() const { return 24 + values.b.size(); }

    std::vector<std::uint8_t> build() {
        Buf file;
        file.raw(std::vector<std::uint8_t>{'P', 'X', 'R', '-', 'U', 'S', 'D', 'C'}).u8(version[0]).u8(version[1]).u8(version[2]);
        file.u8(0).u32(0).u64(0).raw(values.b);
        std::string text;
        for (const std::string& t : tokens) text += t + '\0';
        const auto text_block = chunked({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        Buf reps;
        for (const auto& f : fields) reps.u64(f.second);
        std::vector<std::int64_t> field_tokens;
        for (const auto& f : fields) field_tokens.push_back(f.first);
        const auto rep_block = chunked(reps.b);
        Buf str;
        str.u64(strings.size());
        for (std::uint32_t s : strings) str.u32(s);
        const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sections = {
            {"TOKENS", Buf{}.u64(tokens.size()).u64(text.size()).u64(text_block.size()).raw(text_block).b},
            {"STRINGS", str.b},
            {"FIELDS", Buf{}.u64(fields.size()).raw(int_block(field_tokens)).u64(rep_block.size()).raw(rep_block).b},
            {"FIELDSETS", Buf{}.u64(fieldsets.size()).raw(int_block(fieldsets)).b},
            {"PATHS", Buf{}.u64(path_indices.size()).u64(path_indices.size()).raw(int_block(path_indices)).raw(int_block(path_elements)).raw(int_block(path_jumps)).b},
            {"SPECS", Buf{}.u64(spec_paths.size()).raw(int_block(spec_paths)).raw(int_block(spec_fieldsets)).raw(int_block(spec_kinds)).b},
        };
        Buf toc;
        std::uint64_t listed = 0;
        for (const auto& [name, body] : sections) {
            if (omit.contains(name)) continue;
            placed[name] = file.b.size();
            std::array<std::uint8_t, 16> padded{};
            std::memcpy(padded.data(), name.data(), name.size());
            toc.raw(padded).u64(file.b.size()).u64(body.size());
            file.raw(body);
            ++listed;
        }
        patch_u64(file.b, 16, file.b.size());
        placed["toc"] = file.b.size();
        return file.u64(listed).raw(toc.b).b;
    }
};

// Root, prim /S (a splat prim, defined), its attribute positions (two points) and a sibling /B.
CrateWriter splat_scene() {
    CrateWriter w;
    w.tokens = {"", "S", "positions", "typeName", "specifier", "default", "ParticleField3DGaussianSplat", "B"};
    const std::uint64_t points = w.value_offset();
    w.values.u64(2).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    w.fields = {{3, rep(11, 6, true)}, {4, rep(42, 0, true)}, {5, rep(24, points, false, true)}, {4, rep(42, 2, true)}};
    w.fieldsets = {0, 1, -1, 2, -1, 3, -1};
    w.path_indices = {0, 1, 2, 3};
    w.path_elements = {0, 1, -2, 7};
    w.path_jumps = {-1, 2, -2, -2};
    w.spec_paths = {0, 1, 2, 3};
    w.spec_fieldsets = {-1, 0, 3, 5};
    w.spec_kinds = {7, 6, 1, 6};
    return w;
}

TEST(UsdCrate, ReadsLayerAndSplats) {
    auto file = splat_scene().build();
    auto layer = read_usd_layer(file);
    ASSERT_TRUE(layer) << layer.error().text();
    std::vector<std::string> paths;
    for (const auto& [path, spec] : layer->specs) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/B", "/S", "/S.positions"}));
    EXPECT_EQ(layer->specs.at("/").kind, SpecKind::PseudoRoot);
    EXPECT_TRUE(layer->specs.at("/").fields.empty());
    EXPECT_EQ(layer->specs.at("/S.positions").kind, SpecKind::Attribute);
    const UsdSpec& s = layer->specs.at("/S");
    EXPECT_EQ(s.kind, SpecKind::Prim);
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].name, "typeName");
    EXPECT_EQ(std::get<TokenText>(s.fields[0].value).text, "ParticleField3DGaussianSplat");
    EXPECT_EQ(s.fields[1].name, "specifier");
    EXPECT_EQ(std::get<std::int64_t>(layer->specs.at("/B").fields.at(0).value), 2);
    const auto* points = std::get_if<Float3Array>(attribute_default(*layer, "/S", "positions"));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(*points, (Float3Array{{1, 2, 3}, {4, 5, 6}}));

    // The scene reader takes the same file to splats.
    const test::TempDir dir;
    auto cloud = read_usd_splats(file, dir.path() / "scene.usdc");
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_EQ(cloud->splats.size(), 2u);
}

TEST(UsdCrate, SpecKindsAndFieldSets) {
    const std::pair<std::int64_t, SpecKind> kinds[] = {{6, SpecKind::Prim}, {7, SpecKind::PseudoRoot}, {1, SpecKind::Attribute},
                                                       {8, SpecKind::Relationship}, {10, SpecKind::Other}, {0, SpecKind::Other}};
    for (const auto& [type, kind] : kinds) {
        CrateWriter w = splat_scene();
        w.spec_kinds[3] = type;
        w.spec_fieldsets[3] = 99;  // beyond the table: no fields
        auto layer = read_usd_layer(w.build());
        ASSERT_TRUE(layer) << layer.error().text();
        EXPECT_EQ(layer->specs.at("/B").kind, kind) << type;
        EXPECT_TRUE(layer->specs.at("/B").fields.empty());
    }
}

TEST(UsdCrate, ShortTokenTextAndLaterDuplicateSection) {
    CrateWriter w = splat_scene();
    auto file = w.build();
    // Say there are 20 tokens where the text holds 8: the table is shorter, not an error.
    patch_u64(file, w.placed["TOKENS"], 20);
    EXPECT_TRUE(read_usd_layer(file));

    // A second SPECS entry naming an empty spec list wins over the first.
    Buf extra;
    const std::size_t specs_at = file.size();
    extra.u64(0).raw(int_block({})).raw(int_block({})).raw(int_block({}));
    file.insert(file.end(), extra.b.begin(), extra.b.end());
    const std::size_t toc_at = file.size();
    Buf toc;
    toc.u64(7).raw(std::span<const std::uint8_t>(w.build()).subspan(w.placed["toc"] + 8));
    std::array<std::uint8_t, 16> name{'S', 'P', 'E', 'C', 'S'};
    toc.raw(name).u64(specs_at).u64(extra.b.size());
    file.insert(file.end(), toc.b.begin(), toc.b.end());
    patch_u64(file, 16, toc_at);
    auto layer = read_usd_layer(file);
    ASSERT_TRUE(layer) << layer.error().text();
    EXPECT_TRUE(layer->specs.empty());
}

TEST(UsdCrate, OnlyTheFirst64TableEntriesAreRead) {
    CrateWriter w = splat_scene();
    auto file = w.build();
    // 100 entries declared; the file ends after the 64th, which a 65th read would run past.
    patch_u64(file, w.placed["toc"], 100);
    std::array<std::uint8_t, 32> filler{'X'};
    for (int k = 6; k < 64; ++k) file.insert(file.end(), filler.begin(), filler.end());
    auto layer = read_usd_layer(file);
    ASSERT_TRUE(layer) << layer.error().text();
    EXPECT_EQ(layer->specs.size(), 4u);
    file.resize(file.size() - 1);
    EXPECT_EQ(read_usd_layer(file).error().text(), "the crate file is truncated at its table of contents");
}

TEST(UsdCrate, DamagedFilesFailWithTheirText) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    using Edit = std::function<std::vector<std::uint8_t>()>;
    auto edited = [](std::function<void(CrateWriter&)> change, std::function<void(CrateWriter&, std::vector<std::uint8_t>&)> patch = {}) -> Edit {
        return [=] {
            CrateWriter w = splat_scene();
            if (change) change(w);
            auto file = w.build();
            if (patch) patch(w, file);
            return file;
        };
    };
    const std::pair<Edit, std::string> cases[] = {
        {[&] { return bytes(std::string("PXR-USDC\0", 9)); }, "not a USD crate file"},
        {[&] { return bytes(std::string("PXR-USDC\1\2\3", 11)); }, "unsupported crate version 1.2.3"},
        {edited([](CrateWriter& w) { w.version = {1, 0, 7}; }), "unsupported crate version 1.0.7"},
        {[&] { return bytes(std::string("PXR-USDC\0\x08\0\0\0\0\0\0\0\0\0\0", 20)); }, "the crate file is truncated at its bootstrap"},
        {edited({}, [](CrateWriter&, auto& f) { patch_u64(f, 16, f.size() - 4); }), "the crate file is truncated at its table of contents"},
        {edited({}, [](CrateWriter&, auto& f) { f.resize(f.size() - 1); }), "the crate file is truncated at its table of contents"},
        {edited({}, [](CrateWriter& w, auto& f) { patch_u64(f, w.placed["toc"], 7); }), "the crate file is truncated at its table of contents"},
        {edited([](CrateWriter& w) { w.omit = {"TOKENS", "SPECS"}; }), "the crate file's TOKENS section is missing"},
        {edited([](CrateWriter& w) { w.omit = {"SPECS"}; }), "the crate file's SPECS section is missing"},
        {edited({}, [](CrateWriter& w, auto& f) { patch_u64(f, w.placed["toc"] + 8 + 32 * 2 + 24, f.size()); }),
         "the crate file is truncated at its FIELDS"},
        {edited({}, [](CrateWriter& w, auto& f) { patch_u64(f, w.placed["TOKENS"], std::uint64_t{1} << 40); }),
         "the crate file's TOKENS is not consistent with its own tables"},
        {edited({}, [](CrateWriter& w, auto& f) { f[w.placed["TOKENS"] + 24] = 1; }), "the TOKENS block is truncated"},
        {edited({}, [](CrateWriter& w, auto& f) { patch_u64(f, w.placed["FIELDS"] + 8, 1000); }), "the crate file is truncated at its FIELDS"},
        {edited({}, [](CrateWriter& w, auto& f) { f[w.placed["FIELDSETS"] + 16] = 2; }), "the fieldsets block is truncated"},
        {edited([](CrateWriter& w) { w.fieldsets[1] = 9; }), "the crate file's field index is not consistent with its own tables"},
        {edited([](CrateWriter& w) { w.fields[0].first = 99; }), "the crate file's field name is not consistent with its own tables"},
        {edited([](CrateWriter& w) { w.spec_paths[2] = 42; }), "the crate file's spec path is not consistent with its own tables"},
    };
    for (const auto& [make, message] : cases) {
        auto layer = read_usd_layer(make());
        ASSERT_FALSE(layer) << message;
        EXPECT_EQ(layer.error().kind, UsdErrorKind::Usdc);
        EXPECT_EQ(layer.error().text(), message);
    }
}

TEST(UsdCrate, PathJumpsThatFanOutStop) {
    // Every entry names the next as its sibling and as its child: unchecked, 2^40 runs.
    CrateWriter w = splat_scene();
    w.path_indices.clear();
    w.path_elements.assign(40, 1);
    w.path_jumps.assign(40, 1);
    for (std::int64_t k = 0; k < 40; ++k) w.path_indices.push_back(k);
    w.spec_paths = {0};
    w.spec_fieldsets = {-1};
    w.spec_kinds = {7};
    auto layer = read_usd_layer(w.build());
    ASSERT_TRUE(layer) << layer.error().text();
    EXPECT_TRUE(layer->specs.contains("/"));
}

// --- Value representations ---

struct Values {
    CrateTables tables{{"zero", "one", "two"}, {2, 0, 77}, {{0, "/"}, {5, "/A"}}};
};

TEST(UsdCrateValues, InlinedValues) {
    const Values v;
    const std::vector<std::uint8_t> none;
    EXPECT_EQ(std::get<bool>(read_value_rep(none, rep(1, 1, true), v.tables)), true);
    EXPECT_EQ(std::get<std::int64_t>(read_value_rep(none, rep(3, 0xFFFFFFFF, true), v.tables)), -1);
    EXPECT_EQ(std::get<double>(read_value_rep(none, rep(8, std::bit_cast<std::uint32_t>(1.5f), true), v.tables)), 1.5);
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(none, rep(11, 3, true), v.tables)));
    EXPECT_EQ(std::get<TokenText>(read_value_rep(none, rep(10, 0, true), v.tables)).text, "two");
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(none, rep(10, 2, true), v.tables)));
    EXPECT_EQ(std::get<std::int64_t>(read_value_rep(none, rep(42, 2, true), v.tables)), 2);
}

TEST(UsdCrateValues, Arrays) {
    const Values v;
    auto floats = Buf{}.u64(3).f32(1).f32(2).f32(3).b;
    EXPECT_EQ(std::get<std::vector<float>>(read_value_rep(floats, rep(8, 0, false, true), v.tables)), (std::vector<float>{1, 2, 3}));
    patch_u64(floats, 0, 4);  // four said, three there
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(floats, rep(8, 0, false, true), v.tables)));
    patch_u64(floats, 0, 400'000'001);
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(floats, rep(8, 0, false, true), v.tables)));

    const auto halves = Buf{}.u64(2).u16(0x3C00).u16(0x3800).b;
    EXPECT_EQ(std::get<std::vector<float>>(read_value_rep(halves, rep(7, 0, false, true), v.tables)), (std::vector<float>{1.0f, 0.5f}));
    const auto quats = Buf{}.u64(1).f32(0).f32(0).f32(0).f32(1).b;
    EXPECT_EQ(std::get<QuatArray>(read_value_rep(quats, rep(17, 0, false, true), v.tables)), (QuatArray{{1, 0, 0, 0}}));
    // A single quaternion of floats cut after i: j and k read as 0, the real part as 1.
    const auto cut = Buf{}.f32(0.5f).b;
    EXPECT_EQ(std::get<QuatArray>(read_value_rep(cut, rep(17, 0), v.tables)), (QuatArray{{1, 0.5f, 0, 0}}));

    std::vector<std::int64_t> ints;
    for (int k = 0; k < 20; ++k) ints.push_back(k * k - 7);
    const auto block = int_block(ints);
    auto compressed = Buf{}.u64(20).raw(std::span(block).subspan(8)).b;
    std::vector<float> expected(ints.begin(), ints.end());
    EXPECT_EQ(std::get<std::vector<float>>(read_value_rep(compressed, rep(3, 0, false, true, true), v.tables)), expected);
    const auto plain_ints = Buf{}.u64(2).u32(1).u32(2).b;
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(plain_ints, rep(3, 0, false, true), v.tables)));

    const auto tokens = Buf{}.u64(3).u32(1).u32(9).u32(0).b;
    EXPECT_EQ(std::get<TokenArray>(read_value_rep(tokens, rep(41, 0), v.tables)).items, (std::vector<std::string>{"one", "zero"}));
}

TEST(UsdCrateValues, ListEditsAndSelections) {
    const Values v;
    // One prepended reference with two custom-data entries stepped over.
    const auto reference = Buf{}.u8(0x20).u64(1).u32(1).u32(5).u64(0).u64(0).u64(2).u32(0).u64(0).u32(0).u64(0).b;
    const auto op = std::get<ListOp>(read_value_rep(reference, rep(35, 0), v.tables));
    EXPECT_EQ(op.prepended, (std::vector<ArcItem>{{"zero", "/A"}}));
    EXPECT_FALSE(op.explicit_items);
    const auto cut = std::vector<std::uint8_t>(reference.begin(), reference.end() - 1);
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(cut, rep(35, 0), v.tables)));

    const auto empty_explicit = Buf{}.u8(0x03).u64(0).b;
    const auto explicit_op = std::get<ListOp>(read_value_rep(empty_explicit, rep(34, 0), v.tables));
    ASSERT_TRUE(explicit_op.explicit_items);
    EXPECT_TRUE(explicit_op.explicit_items->empty());

    auto paths = Buf{}.u8(0x40).u64(5000).b;
    paths.resize(paths.size() + 4 * 5000);
    EXPECT_TRUE(std::holds_alternative<Unsupported>(read_value_rep(paths, rep(34, 0), v.tables)));
    const auto appended = Buf{}.u8(0x44).u64(1).u32(5).u64(1).u32(0).b;
    EXPECT_EQ(std::get<ListOp>(read_value_rep(appended, rep(34, 0), v.tables)).appended, (std::vector<ArcItem>{{"", "/A"}, {"", "/"}}));

    const auto selection = Buf{}.u64(2).u32(0).u32(2).u32(0).u32(1).b;
    EXPECT_EQ(std::get<VariantSelection>(read_value_rep(selection, rep(45, 0), v.tables)), (VariantSelection{{"two", "zero"}}));
}

}  // namespace
}  // namespace nuvra::video::splat::usd
