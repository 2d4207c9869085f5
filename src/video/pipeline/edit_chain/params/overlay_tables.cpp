#include "video/pipeline/edit_chain/params/overlay_tables.h"

#include <algorithm>
#include <cstring>

namespace nuvra::video::pipeline::edit_chain {
namespace {

constexpr std::array<LensCharacterRow, 9> kLensCharacters{{
    {1, 0.007f, {-0.06f, 0, 0, 0, 0, 0.3f, 1, 0.75f}, 0, 11},          // modern
    {0, 0, {0, 0, 0, 0, 0, 0, 1, 1}, 0, 0},                            // ideal
    {1, 0.06f, {-0.1f, 0, 0, 0, 0, 0.8f, 1, 0.3f}, 0, 8},              // swirl
    {0, 0.03f, {0.3f, 0, 0, 0, 0, 0, 1, 1}, 0, 0},                     // soap-bubble
    {0, 0, {0, 0, 0, 0.45f, 0, 0, 1, 1}, 0, 0},                        // smooth
    {0, 0, {0, 0, 0, 0, 0.55f, 0, 1, 1}, 0, 0},                        // mirror
    {0, 0.02f, {0, 0, 0, 0, 0, 0.2f, 0.6666667f, 1}, 0, 0},            // anamorphic
    {0, 0, {-0.05f, 0, 0, 0, 0, 0.15f, 1, 0}, 1.5707964f, 5},          // five-blade
    {0, 0.02f, {-0.05f, 5.0f, 0.08f, 0, 0, 0.35f, 1, 0.5f}, 0.2f, 7},  // kit-zoom
}};

using Col = std::array<float, 4>;
constexpr Col kZero{0, 0, 0, 0};
constexpr std::array<AnaglyphStyle, 8> kStyles{{
    {{Col{1, 0, 0, 0}, kZero, kZero}, {kZero, Col{0, 1, 0, 0}, Col{0, 0, 1, 0}}},
    {{Col{0.2126f, 0, 0, 0}, Col{0.7152f, 0, 0, 0}, Col{0.0722f, 0, 0, 0}},
     {Col{0, 0.2126f, 0.2126f, 0}, Col{0, 0.7152f, 0.7152f, 0}, Col{0, 0.0722f, 0.0722f, 0}}},
    {{Col{0.2126f, 0, 0, 0}, Col{0.7152f, 0, 0, 0}, Col{0.0722f, 0, 0, 0}}, {kZero, Col{0, 1, 0, 0}, Col{0, 0, 1, 0}}},
    {{Col{0.4561f, -0.0400822f, -0.0152161f, 0}, Col{0.500484f, -0.0378246f, -0.0205971f, 0},
      Col{0.176381f, -0.0157589f, -0.00546856f, 0}},
     {Col{-0.0434706f, 0.378476f, -0.0721527f, 0}, Col{-0.0879388f, 0.73364f, -0.112961f, 0},
      Col{-0.00155529f, -0.0184503f, 1.2264f, 0}}},
    {{kZero, kZero, kZero}, {kZero, kZero, kZero}},
    {{kZero, Col{0, 1, 0, 0}, kZero}, {Col{1, 0, 0, 0}, kZero, Col{0, 0, 1, 0}}},
    {{Col{0, 0.2126f, 0, 0}, Col{0, 0.7152f, 0, 0}, Col{0, 0.0722f, 0, 0}},
     {Col{0.2126f, 0, 0.2126f, 0}, Col{0.7152f, 0, 0.7152f, 0}, Col{0.0722f, 0, 0.0722f, 0}}},
    {{Col{0, 0.2126f, 0, 0}, Col{0, 0.7152f, 0, 0}, Col{0, 0.0722f, 0, 0}}, {Col{1, 0, 0, 0}, kZero, Col{0, 0, 1, 0}}},
}};

class Writer {
public:
    explicit Writer(std::span<std::byte> out) : out_(out) {}
    void f32(float v) { put(&v, 4); }
    void u32(std::uint32_t v) { put(&v, 4); }
    void u8(std::uint8_t v) { put(&v, 1); }
    void bytes(std::span<const std::byte> b) { put(b.data(), b.size()); }

private:
    void put(const void* p, std::size_t n) {
        std::memcpy(out_.data() + at_, p, n);
        at_ += n;
    }
    std::span<std::byte> out_;
    std::size_t at_ = 0;
};

}  // namespace

const LensCharacterRow& lens_character_row(std::uint8_t code) { return kLensCharacters[code > 8 ? 0 : code]; }

std::array<std::byte, kLensUniformBytes> lens_uniform_block(const editor::stack::LensParams& lens, const LensOutputValues& out) {
    std::array<std::byte, kLensUniformBytes> block{};
    const LensCharacterRow& row = lens_character_row(static_cast<std::uint8_t>(lens.character));
    Writer w(block);
    w.bytes(std::span(out.colour_record).first(64));
    w.bytes(std::span(out.colour_record).last(8));
    w.f32(out.source_peak);
    for (float v : {out.source_headroom, out.display_headroom, out.reference, out.output_peak}) w.f32(v);
    w.u8(out.mode_a), w.u8(out.mode_b), w.u8(0), w.u8(0);
    w.f32(lens.aperture), w.f32(lens.focus), w.f32(lens.highlights), w.f32(out.area_budget);
    w.u32(row.blades);
    for (float v : {row.c2, row.f[7], row.f[6], row.f[5], row.f[4], row.f[3], row.f[2], row.f[1], row.f[0], row.c1}) w.f32(v);
    w.u8(row.kind);
    return block;
}

const AnaglyphStyle& anaglyph_style(std::uint8_t style) { return kStyles[style > 7 ? 0 : style]; }

std::array<std::byte, kOverlayUniformBytes> overlay_uniform_block(const OverlayValues& v) {
    std::array<std::byte, kOverlayUniformBytes> block{};
    Writer w(block);
    w.f32(v.display_headroom), w.f32(v.overlay_flag ? 1.0f : 0.0f), w.f32(0), w.f32(0);
    w.f32(static_cast<float>(v.view_mode)), w.f32(v.difference_gain), w.f32(v.anaglyph_style == 4 ? 1.0f : 0.0f), w.f32(0);
    const AnaglyphStyle& s = anaglyph_style(v.anaglyph_style);
    for (const auto* side : {&s.left, &s.right})
        for (const Col& column : *side)
            for (float c : column) w.f32(c);
    return block;
}

std::array<float, 4> lens_edge_block(float edge, std::uint32_t picture_width, std::uint32_t depth_width) {
    const float ratio = static_cast<float>(picture_width) / static_cast<float>(std::max(1u, depth_width)) - 1;
    const float k = std::max(2.0f, edge + std::min(1.0f, std::max(0.0f, ratio)));
    return {2 * k, edge / 2 + 2 * k * 0.31332853f, k, 0};
}

}  // namespace nuvra::video::pipeline::edit_chain
