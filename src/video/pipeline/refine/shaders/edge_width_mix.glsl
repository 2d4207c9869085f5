#version 450
// "edge-width-mix": the two dilated maps mixed by the edge-width estimate: the narrow one where a
// depth edge lies on a line of the picture (the estimate's third channel), the wide one elsewhere.
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D narrow;
layout(set = 0, binding = 1) uniform texture2D wide;
layout(set = 0, binding = 2) uniform texture2D width_map;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D target;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    vec2 scale = vec2(textureSize(width_map, 0)) / vec2(imageSize(target));
    float t = clamp(fetch_clamped(width_map, ivec2((vec2(p) + 0.5) * scale)).b, 0.0, 1.0);
    imageStore(target, p, mix(fetch_clamped(wide, p), fetch_clamped(narrow, p), t));
}
