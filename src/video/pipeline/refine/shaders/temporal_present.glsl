#version 450
// "temporal-present": the stabilised history through the value window (state words 4, 5) and
// back from the reference range to the frame's own (state words 12, 13), into the 8-bit map.
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D history;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;
layout(std430, set = 0, binding = 2) readonly buffer State { uint state[]; };

float word(int i) { return uintBitsToFloat(state[i]); }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    float v = clamp(fetch_clamped(history, p).r, word(4), word(5));
    float d = clamp((v - word(12)) / max(word(13), 1e-6), 0.0, 1.0);
    imageStore(target, p, vec4(d, d, d, 1.0));
}
