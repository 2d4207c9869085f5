#version 450
// "splat-resolve": the accumulator (premultiplied, encoded colour) composited onto the output in
// linear light, scaled to the share of it the frame rendered, with the eye's colour gains.
#if defined(NUVRA_ENTRY_vs_main)
void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#elif defined(NUVRA_ENTRY_fs_main)
layout(set = 0, binding = 0) uniform texture2D accumulator;
layout(set = 0, binding = 1) uniform sampler resolve_sampler;
layout(set = 0, binding = 2, std140) uniform ResolveParams {
    vec2 scale;         // rendered share of the target
    vec2 inverse_size;  // 1 / target size
    vec3 gain;          // red, green, blue
    float pad;
} params;
layout(location = 0) out vec4 out_colour;

vec3 decoded(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

void main() {
    vec2 uv = gl_FragCoord.xy * params.inverse_size * params.scale;
    vec4 c = texture(sampler2D(accumulator, resolve_sampler), uv);
    if (c.a <= 0.0) discard;
    vec3 straight = clamp(c.rgb / c.a, 0.0, 1.0);
    out_colour = vec4(decoded(straight) * params.gain * c.a, c.a);
}
#endif
