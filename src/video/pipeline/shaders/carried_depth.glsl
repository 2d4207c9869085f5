#version 450
// "carried-depth": the depth a source carries in its own picture (the right half of a
// colour-plus-depth frame) drawn into the raw depth of the depth chain, in the frame of the
// colour picture it belongs to: the target point is turned back by the early input rotation,
// placed in the depth's rectangle and read as a grey level (0 far, 1 near).
// Parameters (16 bytes): the rectangle (scale x, scale y, offset x, offset y) and then, in a
// second vec4, the input kind (0 luma codes, 1 ten-bit luma codes in the low bits, 2 RGBA).
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "video/pipeline/shaders/colour_block.glsl"

#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D depth_source;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
COLOUR_BLOCK(0, 2)
ROTATION_BLOCK(0, 3)
layout(std140, set = 0, binding = 4) uniform CarriedParams { vec4 rect; vec4 kind; } carried;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 depth;

void main() {
    vec2 stored = unturn(uv, rotation.words.x, rotation.words.y);
    vec2 at = carried.rect.zw + carried.rect.xy * stored;
    vec4 texel = texture(sampler2D(depth_source, linear_sampler), at);
    float grey;
    if (carried.kind.x > 1.5) {
        grey = dot(texel.rgb, vec3(0.2126, 0.7152, 0.0722));
    } else {
        float code = texel.r * (carried.kind.x > 0.5 ? 64.0 : 1.0);
        grey = (code - colour.offsets_scales.x) * colour.offsets_scales.z;
    }
    depth = vec4(clamp(grey, 0.0, 1.0), 0.0, 0.0, 1.0);
}
#endif
