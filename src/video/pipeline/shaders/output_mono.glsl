#version 450
// "mono": one eye over the whole output, the right one when word 44 says so.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/shaders/output_common.glsl"
#ifdef NUVRA_OUTPUT_FRAGMENT
vec4 compose(vec2 p) {
    return finish(eye_light(uword(44) == 1u ? 1 : 0, p));
}
#endif
