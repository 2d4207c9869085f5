#version 450
// "chroma-interleave": pictures with separate chroma planes into the pipeline's two planes.
// Eight-bit pictures draw their U and V planes into "pipeline-uv" (a render pass; the linear
// sampler takes 4:2:2 and 4:4:4 chroma down to half size). Ten-bit pictures (codes in the low
// bits of 16-bit samples) go through compute: "ten_luma" moves the luma codes to the top bits of
// "pipeline-y" and "ten_chroma" does the same for the interleaved chroma of "pipeline-uv".
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D plane_u;
layout(set = 0, binding = 1) uniform texture2D plane_v;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
    color = vec4(texture(sampler2D(plane_u, linear_sampler), uv).r, texture(sampler2D(plane_v, linear_sampler), uv).r,
                 0.0, 1.0);
}
#endif

#if defined(NUVRA_ENTRY_ten_luma) || defined(NUVRA_ENTRY_ten_chroma)
layout(local_size_x = 16, local_size_y = 16) in;
// Ten-bit codes stored in 16 bits read 0..1023/65535 through a 16-bit normalised texture; times 64
// they are the codes in the top bits.
const float kToTopBits = 64.0;
#endif

#ifdef NUVRA_ENTRY_ten_luma
layout(set = 0, binding = 0) uniform texture2D source_luma;
layout(set = 0, binding = 1, r16) uniform writeonly image2D target_luma;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target_luma)))) return;
    ivec2 from = min(p, textureSize(source_luma, 0) - 1);
    imageStore(target_luma, p, vec4(texelFetch(source_luma, from, 0).r * kToTopBits));
}
#endif

#ifdef NUVRA_ENTRY_ten_chroma
layout(set = 0, binding = 0) uniform texture2D plane_u;
layout(set = 0, binding = 1) uniform texture2D plane_v;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(set = 0, binding = 3, rg16) uniform writeonly image2D target_chroma;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(target_chroma);
    if (any(greaterThanEqual(p, size))) return;
    vec2 at = (vec2(p) + 0.5) / vec2(size);
    float u = textureLod(sampler2D(plane_u, linear_sampler), at, 0.0).r;
    float v = textureLod(sampler2D(plane_v, linear_sampler), at, 0.0).r;
    imageStore(target_chroma, p, vec4(u * kToTopBits, v * kToTopBits, 0.0, 0.0));
}
#endif
