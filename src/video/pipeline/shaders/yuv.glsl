#version 450
// "yuv": a YUV picture to linear BT.709 light. The target point is turned back into the stored
// picture, placed in the source crop, the codes are mapped with the block's offsets and scales
// and its YCbCr columns, the transfer curve is undone and the gamut matrix takes the colour to
// BT.709 primaries. "fs_main" reads two planes (luma, interleaved chroma: NV12, P010);
// "fs_planar" reads three (luma, U, V), and "fs_planar_ten" three planes of ten-bit codes in the
// low bits of 16-bit samples, which it moves to the top bits the block's offsets expect.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "video/pipeline/shaders/colour_block.glsl"

#include "gpu/shaders/fullscreen_vs.glsl"

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_planar) || defined(NUVRA_ENTRY_fs_planar_ten)
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D luma;
layout(set = 0, binding = 1) uniform texture2D chroma;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
COLOUR_BLOCK(0, 3)
ROTATION_BLOCK(0, 4)
CROP_BLOCK(0, 5)
void samples(vec2 at, out float y, out vec2 cbcr) {
    y = texture(sampler2D(luma, linear_sampler), at).r;
    cbcr = texture(sampler2D(chroma, linear_sampler), at).rg;
}
#else
layout(set = 0, binding = 0) uniform texture2D luma;
layout(set = 0, binding = 1) uniform texture2D plane_u;
layout(set = 0, binding = 2) uniform texture2D plane_v;
layout(set = 0, binding = 3) uniform sampler linear_sampler;
COLOUR_BLOCK(0, 4)
ROTATION_BLOCK(0, 5)
CROP_BLOCK(0, 6)
#ifdef NUVRA_ENTRY_fs_planar_ten
const float kToTopBits = 64.0;
#else
const float kToTopBits = 1.0;
#endif
void samples(vec2 at, out float y, out vec2 cbcr) {
    y = texture(sampler2D(luma, linear_sampler), at).r * kToTopBits;
    cbcr = vec2(texture(sampler2D(plane_u, linear_sampler), at).r, texture(sampler2D(plane_v, linear_sampler), at).r) * kToTopBits;
}
#endif

void main() {
    vec2 stored = unturn(uv, rotation.words.x, rotation.words.y);
    vec2 at = crop.rect.zw + crop.rect.xy * stored;
    float y;
    vec2 cbcr;
    samples(at, y, cbcr);
    y = (y - colour.offsets_scales.x) * colour.offsets_scales.z;
    cbcr = (cbcr - colour.offsets_scales.y) * colour.offsets_scales.w;
    vec3 coded = y * colour.y_column.rgb + cbcr.x * colour.cb_column.rgb + cbcr.y * colour.cr_column.rgb;
    vec3 light = decode_transfer(coded, colour.transfer_id);
    mat3 gamut = mat3(colour.gamut[0].xyz, colour.gamut[1].xyz, colour.gamut[2].xyz);
    color = vec4(gamut * light, 1.0);
}
#endif
