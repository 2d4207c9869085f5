#version 450
// "edit-denoise": luminance smoothed over a 5 x 5 neighbourhood with weights that fall off with
// the luminance difference (exp(-(dY / 0.1)^2)), the colour difference averaged over the same
// neighbourhood; each mixed in by its amount. Texels outside the picture repeat its edge.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0, std140) uniform Denoise {
    vec4 amounts;  // luma, chroma, 1 / width, 1 / height
} dn;
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    ivec2 size = textureSize(picture, 0);
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec3 centre = texelFetch(picture, at, 0).rgb;
    float y0 = luma(centre);
    float weighted = 0.0, weights = 0.0;
    vec3 chroma = vec3(0.0);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            vec3 c = texelFetch(picture, clamp(at + ivec2(dx, dy), ivec2(0), size - 1), 0).rgb;
            float y = luma(c);
            float k = (y - y0) / 0.1;
            float w = exp(-k * k);
            weighted += w * y;
            weights += w;
            chroma += c - vec3(y);
        }
    float y = mix(y0, weighted / weights, dn.amounts.x);
    vec3 c = mix(centre - vec3(y0), chroma / 25.0, dn.amounts.y);
    color = vec4(vec3(y) + c, 1.0);
}
#endif
