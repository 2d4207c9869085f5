#version 450
// The frosted backdrop behind glass panels: a 2 x 2 box downsample, and a 9-tap Gaussian along
// the direction the parameters give (one pass across, one down).

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#if defined(NUVRA_ENTRY_fs_downsample) || defined(NUVRA_ENTRY_fs_blur)
layout(set = 0, binding = 0) uniform Params {
    vec4 texel_direction;  // xy: one source texel in uv, zw: blur direction (1,0) or (0,1)
    vec4 spare[3];
} params;
layout(set = 0, binding = 1) uniform texture2D source;
layout(set = 0, binding = 2) uniform sampler linear_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

vec4 at(vec2 offset) { return texture(sampler2D(source, linear_sampler), uv + offset * params.texel_direction.xy); }
#endif

#ifdef NUVRA_ENTRY_fs_downsample
void main() {
    color = 0.25 * (at(vec2(-0.5, -0.5)) + at(vec2(0.5, -0.5)) + at(vec2(-0.5, 0.5)) + at(vec2(0.5, 0.5)));
}
#endif

#ifdef NUVRA_ENTRY_fs_blur
const float kWeights[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);

void main() {
    vec2 direction = params.texel_direction.zw;
    color = at(vec2(0.0)) * kWeights[0];
    for (int i = 1; i < 5; ++i) color += (at(direction * i) + at(-direction * i)) * kWeights[i];
}
#endif
