// Shared by the video stages (pipeline, image filter): the full-screen triangle, the transfer
// curves and the input rotation. Linear light is relative to the SDR white: 1.0 is the white of a standard-range
// picture; PQ and HLG pictures give nits / 100 here and the colour block scales them to the
// output's white.
#ifndef NUVRA_GPU_PRELUDE
#define NUVRA_GPU_PRELUDE
#extension GL_EXT_samplerless_texture_functions : require

// The triangle (0,0), (2,0), (0,2) in texture coordinates covers the whole target.
vec2 fullscreen_uv(int vertex_index) {
    return vec2((vertex_index << 1) & 2, vertex_index & 2);
}

vec4 fullscreen_position(vec2 uv) {
    return vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}

float srgb_to_linear(float v) {
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

float linear_to_srgb(float v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

vec3 srgb_to_linear(vec3 c) {
    return vec3(srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b));
}

vec3 linear_to_srgb(vec3 c) {
    return vec3(linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b));
}

// SMPTE ST 2084: a code value in 0..1 to nits / 100.
float pq_to_linear(float e) {
    const float m1 = 2610.0 / 16384.0;
    const float m2 = 2523.0 / 4096.0 * 128.0;
    const float c1 = 3424.0 / 4096.0;
    const float c2 = 2413.0 / 4096.0 * 32.0;
    const float c3 = 2392.0 / 4096.0 * 32.0;
    float p = pow(clamp(e, 0.0, 1.0), 1.0 / m2);
    return 100.0 * pow(max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// ARIB STD-B67 to display light of a 1,000-nit display (system gamma 1.2), in nits / 100.
vec3 hlg_to_linear(vec3 e) {
    const float a = 0.17883277;
    const float b = 0.28466892;
    const float c = 0.55991073;
    vec3 scene;
    for (int i = 0; i < 3; ++i) {
        float v = clamp(e[i], 0.0, 1.0);
        scene[i] = v <= 0.5 ? v * v / 3.0 : (exp((v - c) / a) + b) / 12.0;
    }
    float luminance = dot(scene, vec3(0.2627, 0.6780, 0.0593));
    return 10.0 * scene * pow(max(luminance, 1e-6), 0.2);
}

// The shader transfer ids of the colour block: 0 the BT.709 curve, 1 sRGB, 2 gamma 2.2, 3 PQ,
// 4 HLG, 5 linear. The SDR curves are taken as the curve of the display the picture was made
// for, the sRGB curve the output encodes with, so that a standard-range picture leaves the
// program with the codes it came with.
vec3 decode_transfer(vec3 v, uint id) {
    if (id == 0u || id == 1u) return srgb_to_linear(clamp(v, 0.0, 1.0));
    if (id == 2u) return pow(clamp(v, 0.0, 1.0), vec3(2.2));
    if (id == 3u) return vec3(pq_to_linear(v.r), pq_to_linear(v.g), pq_to_linear(v.b));
    if (id == 4u) return hlg_to_linear(v);
    return v;
}

// Where a point of the picture as shown is found in the stored picture: the shown picture is the
// stored one mirrored (when asked), then turned clockwise by `turns` quarter turns.
vec2 unturn(vec2 uv, uint turns, uint mirror) {
    vec2 p = uv;
    uint q = turns & 3u;
    if (q == 1u) p = vec2(p.y, 1.0 - p.x);
    else if (q == 2u) p = vec2(1.0 - p.x, 1.0 - p.y);
    else if (q == 3u) p = vec2(1.0 - p.y, p.x);
    if (mirror != 0u) p.x = 1.0 - p.x;
    return p;
}

#endif
