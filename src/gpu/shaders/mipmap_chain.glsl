#version 450
// One mip level drawn from the level above: a triangle covering the target samples the source
// through a linear sampler, so each target texel averages the 2 x 2 source texels under it.

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D source_level;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    color = texture(sampler2D(source_level, linear_sampler), uv);
}
#endif
