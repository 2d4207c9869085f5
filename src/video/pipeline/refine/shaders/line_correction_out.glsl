#version 450
// "line-correction-out": the dilated map with the held line correction mixed in by word 0 times
// the correction's weight.
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D dilated;
layout(set = 0, binding = 1) uniform texture2D held;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D target;
layout(std140, set = 0, binding = 3) uniform OutParams { vec4 words; };

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    float v = fetch_clamped(dilated, p).r;
    if (!is_dummy(held)) {
        vec4 c = fetch_clamped(held, p);
        if (c.g > 1e-4) v = mix(v, c.r / c.g, clamp(words.x * min(c.g, 1.0), 0.0, 1.0));
    }
    v = clamp(v, 0.0, 1.0);
    imageStore(target, p, vec4(v, v, v, 1.0));
}
