#version 450
// "edge-width": how wide the depth edges are treated, at quarter size, held over time.
//   line_tensor: the guide's structure tensor.  gauss: separable blur (word 0 radius, word 1 = 1
//     vertical).
//   width_lines: depth edge e (the map's gradient over the threshold word 2, times the gain word
//     3) and line presence l of the blurred tensor; writes (e, l, e l, 1).
//   width_down: the 4 x 4 maximum into the quarter texture.
//   width_grow: the maximum over an ellipse of radius word 0 / 4 (quarter texels; vertical extent
//     times the texel aspect, word 1), at most 8 texels each way.
//   width_hold: the held estimate of the last frame, followed along the flow (full-size flow,
//     a quarter of its vector), moved towards the new one by word 0; word 2 set: the new one as is.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"
#include "video/pipeline/refine/shaders/prelude_lines.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

#ifdef NUVRA_ENTRY_line_tensor
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, line_tensor_at(in0, p));
}
#endif

#ifdef NUVRA_ENTRY_gauss
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(0), P(1) > 0.5));
}
#endif

#ifdef NUVRA_ENTRY_width_lines
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float gx = 0.5 * (fetch_clamped(in0, p + ivec2(1, 0)).r - fetch_clamped(in0, p - ivec2(1, 0)).r);
    float gy = 0.5 * (fetch_clamped(in0, p + ivec2(0, 1)).r - fetch_clamped(in0, p - ivec2(0, 1)).r);
    float e = clamp((length(vec2(gx, gy)) - P(2)) * P(3), 0.0, 1.0);
    float l = line_presence(fetch_clamped(in1, p).xyz, P(3));
    imageStore(out0, p, vec4(e, l, e * l, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_width_down
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 m = vec4(-3.0e38);
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) m = max(m, fetch_clamped(in0, 4 * p + ivec2(dx, dy)));
    imageStore(out0, p, m);
}
#endif

#ifdef NUVRA_ENTRY_width_grow
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float rx = max(P(0) * 0.25, 0.0);
    float ry = rx * P(1);
    int kx = min(int(ceil(rx)), 8);
    int ky = min(int(ceil(ry)), 8);
    vec4 m = fetch_clamped(in0, p);
    for (int dy = -ky; dy <= ky; ++dy)
        for (int dx = -kx; dx <= kx; ++dx) {
            float ex = rx > 0.0 ? float(dx) / rx : float(dx != 0) * 2.0;
            float ey = ry > 0.0 ? float(dy) / ry : float(dy != 0) * 2.0;
            if (ex * ex + ey * ey <= 1.0) m = max(m, fetch_clamped(in0, p + ivec2(dx, dy)));
        }
    imageStore(out0, p, m);
}
#endif

#ifdef NUVRA_ENTRY_width_hold
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 now = fetch_clamped(in0, p);
    if (P(2) >= 0.5) {
        imageStore(out0, p, now);
        return;
    }
    ivec2 q = p;
    if (!is_dummy(in2)) q = p + ivec2(nearest(0.25 * fetch_clamped(in2, 4 * p).xy));
    vec4 held = fetch_clamped(in1, q);
    imageStore(out0, p, mix(held, now, clamp(P(0), 0.0, 1.0)));
}
#endif
