#version 450
// "tb": the left eye on top, the right eye below. Frame packing puts a black gap between them
// (word 44: its share of the height, 1/49 for 1,080-line eyes with 45 lines between).
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/shaders/output_common.glsl"
#ifdef NUVRA_OUTPUT_FRAGMENT
vec4 compose(vec2 p) {
    float gap = clamp(word(44), 0.0, 0.5);
    float eye_height = (1.0 - gap) * 0.5;
    if (p.y < eye_height) return finish(eye_light(0, vec2(p.x, p.y / eye_height)));
    if (p.y < eye_height + gap) return finish(vec3(0.0));
    return finish(eye_light(1, vec2(p.x, (p.y - eye_height - gap) / eye_height)));
}
#endif
