#version 450
// "fine-structure-pack": the fine-structure result (depth in red) into the 8-bit map.
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D result;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    float d = clamp(fetch_clamped(result, p).r, 0.0, 1.0);
    imageStore(target, p, vec4(d, d, d, 1.0));
}
