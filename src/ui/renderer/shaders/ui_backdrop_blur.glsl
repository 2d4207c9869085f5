#version 450
// The frosted backdrop of glass panels: two box downsamples (each output texel the mean of a
// 2 x 2 block, read as one bilinear tap at the block's centre) and a separable 13-tap Gaussian.
// With a seam (the two eyes side by side or one above the other) no tap crosses from one eye's
// half into the other's.

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#if defined(NUVRA_ENTRY_fs_downsample) || defined(NUVRA_ENTRY_fs_blur)
layout(set = 0, binding = 0) uniform Params {
    vec4 texel_direction;  // xy: one source texel in uv; zw: the blur step in uv (0 for downsampling)
    uvec4 seam;            // x: 0 none, 1 vertical at half the width, 2 horizontal at half the height
    vec4 kernel_a;         // weights of offsets 0, 1, 2, 3
    vec4 kernel_b;         // weights of offsets 4, 5, 6
} params;
layout(set = 0, binding = 1) uniform texture2D source;
layout(set = 0, binding = 2) uniform sampler linear_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// Keeps a tap inside the half of the frame that `origin` lies in.
vec2 keep_side(vec2 tap, vec2 origin) {
    vec2 half_texel = params.texel_direction.xy * 0.5;
    if (params.seam.x == 1u) {
        bool left = origin.x < 0.5;
        tap.x = left ? min(tap.x, 0.5 - half_texel.x) : max(tap.x, 0.5 + half_texel.x);
    } else if (params.seam.x == 2u) {
        bool top = origin.y < 0.5;
        tap.y = top ? min(tap.y, 0.5 - half_texel.y) : max(tap.y, 0.5 + half_texel.y);
    }
    return tap;
}

vec4 at(vec2 tap) { return textureLod(sampler2D(source, linear_sampler), keep_side(tap, uv), 0.0); }
#endif

#ifdef NUVRA_ENTRY_fs_downsample
void main() { color = at(uv); }
#endif

#ifdef NUVRA_ENTRY_fs_blur
void main() {
    float weights[7] = float[](params.kernel_a.x, params.kernel_a.y, params.kernel_a.z, params.kernel_a.w,
                               params.kernel_b.x, params.kernel_b.y, params.kernel_b.z);
    vec2 step_uv = params.texel_direction.zw;
    color = at(uv) * weights[0];
    for (int k = 1; k < 7; ++k) color += (at(uv + step_uv * float(k)) + at(uv - step_uv * float(k))) * weights[k];
}
#endif
