#version 450
// The veil: a held picture drawn over the target with the blend constant as its weight, so that
// the result is held x k + target x (1 - k).

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D held;
layout(set = 0, binding = 1) uniform sampler held_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = texture(sampler2D(held, held_sampler), uv); }
#endif
