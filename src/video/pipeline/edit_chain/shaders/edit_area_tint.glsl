#version 450
// "edit-area-tint": the map-resampled depth's area laid over the developed picture as a tint
// whose alpha follows the map.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D area;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(0.1, 0.6, 1.0, 0.35 * clamp(texture(sampler2D(area, linear_sampler), uv).r, 0.0, 1.0)); }
#endif
