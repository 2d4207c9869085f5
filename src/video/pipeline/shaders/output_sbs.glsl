#version 450
// "sbs": the left eye in the left half of the output, the right eye in the right half.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/shaders/output_common.glsl"
#ifdef NUVRA_OUTPUT_FRAGMENT
vec4 compose(vec2 p) {
    int eye = p.x < 0.5 ? 0 : 1;
    return finish(eye_light(eye, vec2(fract(p.x * 2.0), p.y)));
}
#endif
