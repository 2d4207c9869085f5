#version 450
// "stereo-split": one eye of a packed stereo picture out of "pipeline-filtered-color". The eye's
// uniform places it in the packed picture: stored point = offset + scale * eye point. A
// row-interleaved picture gives each eye every other row: its offset lands on that row's centre.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(std140, set = 0, binding = 0) uniform EyeRect { vec4 rect; } eye;  // scale x, scale y, offset x, offset y
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
    color = texture(sampler2D(picture, linear_sampler), eye.rect.zw + eye.rect.xy * uv);
}
#endif
