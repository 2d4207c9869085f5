// The common library of the refinement stages: the stage layout (four unfilterable inputs at
// bindings 0-3, the Rgba16Float output at 4, the 80-byte parameter block at 5), clamped fetches,
// manual bilinear reads, the separable gauss and the map resampler. Depth travels in the red
// channel, 0 far to 1 near. A stage with its own layout defines REFINE_OWN_LAYOUT first.
#ifndef NUVRA_REFINE_COMMON
#define NUVRA_REFINE_COMMON
#extension GL_EXT_samplerless_texture_functions : require

#ifndef REFINE_OWN_LAYOUT
layout(set = 0, binding = 0) uniform texture2D in0;
layout(set = 0, binding = 1) uniform texture2D in1;
layout(set = 0, binding = 2) uniform texture2D in2;
layout(set = 0, binding = 3) uniform texture2D in3;
layout(set = 0, binding = 4, rgba16f) uniform writeonly image2D out0;
layout(std140, set = 0, binding = 5) uniform StageParams { vec4 pv[5]; };

// Word i of the parameter block.
float P(int i) { return pv[i >> 2][i & 3]; }

// The invocation's texel of the output, or false past its edge.
bool output_texel(out ivec2 p) {
    p = ivec2(gl_GlobalInvocationID.xy);
    return all(lessThan(p, imageSize(out0)));
}
#endif

// Rounding to the nearest integer with halves upwards, the same on every device (GLSL's round
// leaves halves to the implementation).
float nearest(float v) { return floor(v + 0.5); }
vec2 nearest(vec2 v) { return floor(v + 0.5); }

ivec2 clamp_to(ivec2 p, ivec2 size) { return clamp(p, ivec2(0), size - 1); }

vec4 fetch_clamped(texture2D t, ivec2 p) { return texelFetch(t, clamp_to(p, textureSize(t, 0)), 0); }

// A texture that stands for "no input" is the stage's 1 x 1 dummy.
bool is_dummy(texture2D t) { return all(equal(textureSize(t, 0), ivec2(1))); }

// Bilinear read at a position in texels (texel centres at +0.5), edges repeated.
vec4 sample_bilinear(texture2D t, vec2 position) {
    vec2 q = position - 0.5;
    vec2 base = floor(q);
    vec2 f = q - base;
    ivec2 i = ivec2(base);
    vec4 a = fetch_clamped(t, i);
    vec4 b = fetch_clamped(t, i + ivec2(1, 0));
    vec4 c = fetch_clamped(t, i + ivec2(0, 1));
    vec4 d = fetch_clamped(t, i + ivec2(1, 1));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// A gauss along one axis over a radius (in texels of the texture read): sigma = radius / 2,
// taps out to the radius rounded up (at most 32); a radius of 0 or less copies.
vec4 gauss_axis(texture2D t, ivec2 p, float radius, bool vertical) {
    if (!(radius > 0.0)) return fetch_clamped(t, p);
    int k = min(int(ceil(radius)), 32);
    float sigma = 0.5 * radius;
    ivec2 step_dir = vertical ? ivec2(0, 1) : ivec2(1, 0);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = -k; i <= k; ++i) {
        float w = exp(-0.5 * float(i * i) / (sigma * sigma));
        sum += w * fetch_clamped(t, p + i * step_dir);
        weights += w;
    }
    return sum / weights;
}

// The mean of the 2 x 2 block under a half-size texel.
vec4 down2_at(texture2D t, ivec2 p) {
    ivec2 q = 2 * p;
    return 0.25 * (fetch_clamped(t, q) + fetch_clamped(t, q + ivec2(1, 0)) + fetch_clamped(t, q + ivec2(0, 1)) +
                   fetch_clamped(t, q + ivec2(1, 1)));
}

// Luma of an RGBA guide picture (BT.709 weights on the stored values).
float luma_at(texture2D t, ivec2 p) { return dot(fetch_clamped(t, p).rgb, vec3(0.2126, 0.7152, 0.0722)); }

// Floats in an order-keeping unsigned form, for atomic minimum and maximum.
uint ordered_bits(float v) {
    uint bits = floatBitsToUint(v);
    return (bits & 0x80000000u) != 0u ? ~bits : bits | 0x80000000u;
}
float from_ordered_bits(uint u) {
    return uintBitsToFloat((u & 0x80000000u) != 0u ? u & 0x7fffffffu : ~u);
}

#ifdef NUVRA_ENTRY_resample
// "resample": each destination texel takes the source at the same relative position (bilinear),
// channel by channel times the multipliers in words 0-3.
layout(local_size_x = 16, local_size_y = 16) in;
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec2 scale = vec2(textureSize(in0, 0)) / vec2(imageSize(out0));
    vec4 v = sample_bilinear(in0, (vec2(p) + 0.5) * scale);
    imageStore(out0, p, v * vec4(P(0), P(1), P(2), P(3)));
}
#endif

#endif
