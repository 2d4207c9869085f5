#version 450
// The small passes over the depth chain. Depth values are 0 (far) to 1 (near).
//   fake_vs/fake_fs ("fake-depth"): the placeholder drawn into "raw-depth" before any map exists,
//     a gentle slope with the bottom of the picture nearest, as most scenes stand on a floor.
//   expand ("depth-expand"): "raw-depth" into "stable-depth" where no refinement stage runs.
//   gamma_remap ("gamma-remap"): stable to gamma depth, d^gamma.
//   neutralize ("neutralize-depth"): moves "post-depth" towards the flat middle by a factor.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

#ifdef NUVRA_ENTRY_fake_vs
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_ENTRY_fake_fs
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 depth;
void main() {
    depth = vec4(mix(0.35, 0.65, clamp(uv.y, 0.0, 1.0)), 0.0, 0.0, 1.0);
}
#endif

#if defined(NUVRA_ENTRY_expand) || defined(NUVRA_ENTRY_gamma_remap) || defined(NUVRA_ENTRY_neutralize)
layout(local_size_x = 16, local_size_y = 16) in;
#endif

#ifdef NUVRA_ENTRY_expand
layout(set = 0, binding = 0) uniform texture2D raw_depth;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D stable_depth;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(stable_depth)))) return;
    float d = texelFetch(raw_depth, p, 0).r;
    imageStore(stable_depth, p, vec4(d, d, d, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_gamma_remap
layout(set = 0, binding = 0) uniform texture2D stable_depth;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D gamma_depth;
layout(std140, set = 0, binding = 2) uniform Gamma { vec4 words; } params;  // gamma, 0, 0, 0
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(gamma_depth)))) return;
    vec4 d = texelFetch(stable_depth, p, 0);
    imageStore(gamma_depth, p, vec4(pow(clamp(d.rgb, 0.0, 1.0), vec3(max(params.words.x, 1e-3))), d.a));
}
#endif

#ifdef NUVRA_ENTRY_neutralize
layout(set = 0, binding = 0, rgba8) uniform image2D post_depth;
layout(std140, set = 0, binding = 1) uniform Neutralize { vec4 words; } params;  // factor, 0, 0, 0
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(post_depth)))) return;
    vec4 d = imageLoad(post_depth, p);
    imageStore(post_depth, p, vec4(mix(d.rgb, vec3(0.5), clamp(params.words.x, 0.0, 1.0)), d.a));
}
#endif
