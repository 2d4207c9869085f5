#version 450
// "ambient-blur": the soft backdrop around the picture. "fs_main" takes the source down (a 2 x 2
// box through the linear sampler) and stores display-encoded colour; "fs_gauss_h" and
// "fs_gauss_v" blur the small picture along one axis each with a 9-tap Gaussian.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

#include "gpu/shaders/fullscreen_vs.glsl"

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_gauss_h) || defined(NUVRA_ENTRY_fs_gauss_v)
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
#endif

#ifdef NUVRA_ENTRY_fs_main
// Sources in linear light (Rgba16Float) are encoded here; the 8-bit steps keep encoded colour.
void main() {
    // A quarter of a target pixel each way: four bilinear taps average the pixel's footprint.
    vec2 step = 0.25 * vec2(dFdx(uv).x, dFdy(uv).y);
    vec4 sum = texture(sampler2D(source, linear_sampler), uv + vec2(-step.x, -step.y)) +
               texture(sampler2D(source, linear_sampler), uv + vec2(step.x, -step.y)) +
               texture(sampler2D(source, linear_sampler), uv + vec2(-step.x, step.y)) +
               texture(sampler2D(source, linear_sampler), uv + vec2(step.x, step.y));
    vec3 c = sum.rgb * 0.25;
    color = vec4(linear_to_srgb(clamp(c, 0.0, 1.0)), 1.0);
}
#endif

#if defined(NUVRA_ENTRY_fs_gauss_h) || defined(NUVRA_ENTRY_fs_gauss_v)
const float kWeights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
void main() {
#ifdef NUVRA_ENTRY_fs_gauss_h
    vec2 step = vec2(1.0 / float(textureSize(source, 0).x), 0.0);
#else
    vec2 step = vec2(0.0, 1.0 / float(textureSize(source, 0).y));
#endif
    vec3 sum = texture(sampler2D(source, linear_sampler), uv).rgb * kWeights[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(sampler2D(source, linear_sampler), uv + step * float(i)).rgb * kWeights[i];
        sum += texture(sampler2D(source, linear_sampler), uv - step * float(i)).rgb * kWeights[i];
    }
    color = vec4(sum, 1.0);
}
#endif
