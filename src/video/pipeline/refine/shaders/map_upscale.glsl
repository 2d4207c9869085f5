#version 450
// "map-upscale": a source drawn over the whole target with bilinear filtering.
#extension GL_GOOGLE_include_directive : require

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;
void main() {
    colour = textureLod(sampler2D(source, source_sampler), uv, 0.0);
}
#endif
