#version 450
// "edit-blit": the draft picture stretched over the output through the linear sampler.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D draft;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(draft, linear_sampler), uv); }
#endif
