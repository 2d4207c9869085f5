#version 450
// "rgba-passthrough": an RGBA picture ("pipeline-rgba-in") to linear BT.709 light, under the same
// rotation, crop and colour block as the YUV stage (the block's transfer curve and gamut apply;
// its YCbCr terms do not).
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "video/pipeline/shaders/colour_block.glsl"

#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
ROTATION_BLOCK(0, 2)
CROP_BLOCK(0, 3)
COLOUR_BLOCK(0, 4)
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    vec2 stored = unturn(uv, rotation.words.x, rotation.words.y);
    vec4 rgba = texture(sampler2D(picture, linear_sampler), crop.rect.zw + crop.rect.xy * stored);
    vec3 light = decode_transfer(rgba.rgb, colour.transfer_id);
    mat3 gamut = mat3(colour.gamut[0].xyz, colour.gamut[1].xyz, colour.gamut[2].xyz);
    color = vec4(gamut * light, rgba.a);
}
#endif
