#version 450
// "edit-reduce": one step of the thumbnails' reduction. Four bilinear taps a source texel either
// side of the target texel's centre average the 4 x 4 source texels under it when the step is a
// quarter, and a box close to it otherwise.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
    vec2 size = vec2(textureSize(source, 0));
    // Source texels per target texel, over four: the taps sit half a quadrant from the centre.
    vec2 half_step = clamp(size * fwidth(uv) / 4.0, vec2(0.0), vec2(1.0)) / size;
    vec4 sum = vec4(0.0);
    for (int j = -1; j <= 1; j += 2)
        for (int i = -1; i <= 1; i += 2) sum += texture(sampler2D(source, linear_sampler), uv + vec2(i, j) * half_step);
    color = sum / 4.0;
}
#endif
