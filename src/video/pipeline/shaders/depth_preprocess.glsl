#version 450
// "depth-preprocess": the depth model's input from the current picture. Each of the S x S input
// texels stands for a point of the shown picture (the source window of the decoded picture,
// turned like the picture); its colour is read there, taken to display-encoded sRGB (clamped to
// 0..1, as the models were trained on) and normalised with the model's mean and deviation. The
// result is three planes (red, green, blue) of S x S floats, rows top to bottom.
//   "from_planes": a two-plane picture (luma, interleaved chroma); "from_planar" three planes;
//   "from_planar_ten" three planes of ten-bit codes in the low bits; "from_rgba" an RGBA picture.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "video/pipeline/shaders/colour_block.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, set = 0, binding = 0) uniform Params {
    vec4 window;       // scale x, scale y, offset x, offset y in the decoded picture
    vec4 mean;
    vec4 inverse_deviation;
    uvec4 info;        // size S, quarter turns, mirror, 0
} params;
layout(std430, set = 0, binding = 1) writeonly buffer Output { float values[]; } model_input;
COLOUR_BLOCK(0, 2)
layout(set = 0, binding = 3) uniform sampler linear_sampler;

#if defined(NUVRA_ENTRY_from_rgba)
layout(set = 0, binding = 4) uniform texture2D picture;
vec3 light_at(vec2 at) {
    return decode_transfer(textureLod(sampler2D(picture, linear_sampler), at, 0.0).rgb, colour.transfer_id);
}
#else
layout(set = 0, binding = 4) uniform texture2D luma;
layout(set = 0, binding = 5) uniform texture2D plane_b;
layout(set = 0, binding = 6) uniform texture2D plane_c;
#ifdef NUVRA_ENTRY_from_planar_ten
const float kToTopBits = 64.0;
#else
const float kToTopBits = 1.0;
#endif
vec3 light_at(vec2 at) {
    float y = textureLod(sampler2D(luma, linear_sampler), at, 0.0).r * kToTopBits;
#ifdef NUVRA_ENTRY_from_planes
    vec2 cbcr = textureLod(sampler2D(plane_b, linear_sampler), at, 0.0).rg;
#else
    vec2 cbcr = vec2(textureLod(sampler2D(plane_b, linear_sampler), at, 0.0).r,
                     textureLod(sampler2D(plane_c, linear_sampler), at, 0.0).r) * kToTopBits;
#endif
    y = (y - colour.offsets_scales.x) * colour.offsets_scales.z;
    cbcr = (cbcr - colour.offsets_scales.y) * colour.offsets_scales.w;
    vec3 coded = y * colour.y_column.rgb + cbcr.x * colour.cb_column.rgb + cbcr.y * colour.cr_column.rgb;
    return decode_transfer(coded, colour.transfer_id);
}
#endif

void main() {
    uint size = params.info.x;
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= size || p.y >= size) return;
    vec2 shown = (vec2(p) + 0.5) / float(size);
    vec2 stored = unturn(shown, params.info.y, params.info.z);
    vec2 at = params.window.zw + params.window.xy * stored;
    mat3 gamut = mat3(colour.gamut[0].xyz, colour.gamut[1].xyz, colour.gamut[2].xyz);
    vec3 encoded = linear_to_srgb(clamp(gamut * light_at(at), 0.0, 1.0));
    vec3 normalised = (encoded - params.mean.rgb) * params.inverse_deviation.rgb;
    uint plane = size * size;
    uint at_texel = p.y * size + p.x;
    model_input.values[at_texel] = normalised.r;
    model_input.values[plane + at_texel] = normalised.g;
    model_input.values[2u * plane + at_texel] = normalised.b;
}
