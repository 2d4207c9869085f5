#version 450
// "interleaved": both eyes over the whole output, alternating by rows (pattern 0: even rows the
// left eye), columns (1) or a checkerboard (2), counted from the target's top-left pixel.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/shaders/output_common.glsl"
#ifdef NUVRA_OUTPUT_FRAGMENT
vec4 compose(vec2 p) {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    uint pattern = uword(44);
    int parity = pattern == 1u ? pixel.x : pattern == 2u ? pixel.x + pixel.y : pixel.y;
    return finish(eye_light(parity & 1, p));
}
#endif
