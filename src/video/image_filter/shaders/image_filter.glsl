#version 450
// "image-filter-shader": the picture settings and the look, in one pass from "pipeline-color" to
// "pipeline-filtered-color". Light is relative to the presentation's white (1.0).
//   1. exposure (2^stops) and the white-balance matrix, in linear light;
//   2. a picture brighter than the presentation (content peak above headroom) is tone mapped:
//      the excess over a knee at 75 % of the headroom is compressed so that the content peak
//      lands on the headroom, smoothly (slope 1 at the knee), keeping the colour's ratios;
//   3. gamma, contrast, shadows, highlights and saturation on display-encoded (sRGB) values up to
//      white, light above white passes through;
//   4. the LUT, mixed in by its intensity;
//   5. a high-dynamic-range picture on a standard screen assumed to have a 2.2 power curve is
//      re-encoded for it.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D target;
layout(std140, set = 0, binding = 2) uniform Filter {
    float exposure, contrast, highlights, shadows;
    float saturation, lut_intensity, lut_size, content_peak_nits;
    float display_peak_nits, headroom, inverse_gamma, white_nits;
    uint range_kind, peak_adaptive, hdr_decode, reserved;
    vec4 white_balance[3];  // rows
} params;
layout(set = 0, binding = 3) uniform texture3D lut;
layout(set = 0, binding = 4) uniform sampler lut_sampler;
layout(std430, set = 0, binding = 5) readonly buffer PeakState { float settled_peak_nits; uint words[]; } peak;

vec3 tone_map(vec3 c, float content_peak, float display_peak) {
    float m = max(c.r, max(c.g, c.b));
    float knee = 0.75 * display_peak;
    if (m <= knee || content_peak <= display_peak) return c;
    float d = display_peak - knee;
    float z = (m - knee) / d;
    float big_z = max((content_peak - knee) / d, 1.0 + 1e-4);
    float mapped = knee + d * z * (1.0 + z / (big_z * big_z)) / (1.0 + z);
    return c * (min(mapped, display_peak) / m);
}

vec3 grade(vec3 e) {
    e = pow(max(e, 0.0), vec3(params.inverse_gamma));
    e = (e - 0.5) * (1.0 + params.contrast) + 0.5;
    float luma = dot(e, vec3(0.2126, 0.7152, 0.0722));
    float shadow_weight = 1.0 - smoothstep(0.0, 0.5, luma);
    float highlight_weight = smoothstep(0.5, 1.0, luma);
    e += 0.25 * params.shadows * shadow_weight + 0.25 * params.highlights * highlight_weight;
    luma = dot(e, vec3(0.2126, 0.7152, 0.0722));
    e = mix(vec3(luma), e, 1.0 + params.saturation);
    return clamp(e, 0.0, 1.0);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    vec4 source_colour = texelFetch(source, p, 0);
    vec3 c = source_colour.rgb * exp2(params.exposure);
    mat3 balance = transpose(mat3(params.white_balance[0].xyz, params.white_balance[1].xyz, params.white_balance[2].xyz));
    c = max(balance * c, 0.0);

    float white = max(params.white_nits, 1.0);
    float content_peak = params.content_peak_nits;
    if (params.peak_adaptive == 1u && peak.settled_peak_nits > 0.0) content_peak = peak.settled_peak_nits;
    c = tone_map(c, content_peak / white, max(params.headroom, 1.0));

    vec3 base = min(c, vec3(1.0));
    vec3 excess = c - base;
    vec3 e = grade(linear_to_srgb(base));
    if (params.lut_intensity > 0.0) {
        float n = max(params.lut_size, 2.0);
        vec3 at = (e * (n - 1.0) + 0.5) / n;
        vec3 looked = textureLod(sampler3D(lut, lut_sampler), at, 0.0).rgb;
        e = mix(e, looked, clamp(params.lut_intensity, 0.0, 1.0));
    }
    c = srgb_to_linear(clamp(e, 0.0, 1.0)) + excess;
    if (params.hdr_decode == 2u) c = srgb_to_linear(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)));
    imageStore(target, p, vec4(c, source_colour.a));
}
