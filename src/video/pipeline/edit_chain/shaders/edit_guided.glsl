#version 450
// "edit-guided": the self-guided filter of one scale in five passes (box across, box down,
// coefficients, box across, box down). The seed passes (mode 1 and 2) start from a guide made
// of the pyramid level: mode 1 its perceptual luminance, mode 2 its dark channel (the smallest
// of red, green, blue), carried as (I, I^2). The coefficients pass turns the box means of I and
// I^2 into a = var / (var + epsilon) and b = mean (1 - a); the last two passes box them, so a
// pixel's base is a I + b with its own guide value I.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D target;
layout(set = 0, binding = 2, std140) uniform Params {
    uint radius;
    uint mode;
    float epsilon;
    uint unused;
} params;

vec4 input_at(ivec2 p) {
    vec4 v = texelFetch(source, clamp(p, ivec2(0), textureSize(source, 0) - 1), 0);
    if (params.mode == 0u) return v;
    float i = params.mode == 1u ? perceptual(luma(v.rgb)) : min(v.r, min(v.g, v.b));
    return vec4(i, i * i, 0.0, 0.0);
}

#if defined(NUVRA_ENTRY_box_h) || defined(NUVRA_ENTRY_box_v)
void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(target);
    if (at.x >= size.x || at.y >= size.y) return;
#ifdef NUVRA_ENTRY_box_h
    ivec2 axis = ivec2(1, 0);
#else
    ivec2 axis = ivec2(0, 1);
#endif
    int r = int(params.radius);
    vec4 sum = vec4(0.0);
    for (int k = -r; k <= r; ++k) sum += input_at(at + axis * k);
    imageStore(target, at, sum / float(2 * r + 1));
}
#endif

#ifdef NUVRA_ENTRY_coef
void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(target);
    if (at.x >= size.x || at.y >= size.y) return;
    vec4 m = texelFetch(source, at, 0);
    float variance = max(m.y - m.x * m.x, 0.0);
    float a = variance / (variance + params.epsilon);
    imageStore(target, at, vec4(a, m.x * (1.0 - a), 0.0, 0.0));
}
#endif
