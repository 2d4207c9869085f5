#version 450
// "motion": optical flow between the previous and the current guide picture, coarse to fine over
// a luma pyramid, then median-filtered and gated against the luma change. A flow vector (x, y)
// at a texel says where that texel's content was in the previous picture (backward flow), in
// texels of its level.
//   luma: the guide's luma.  down2: half a level (2 x 2 means).
//   flow_search / flow_finest: around twice the coarser level's flow (word 2 set) or zero, the
//     integer offset within the radius (word 0) whose 3 x 3 sum of luma differences is smallest;
//     the start wins ties. Writes (x, y, cost, 1).
//   flow_median: the 3 x 3 median of each component.
//   flow_gate: the luma change left after following the flow, r; between the thresholds (words 0
//     and 1) the match goes from trusted to not; the flow is scaled from word 3 (trusted) down to
//     word 2, and the trust goes to the third channel.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

#ifdef NUVRA_ENTRY_luma
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, vec4(luma_at(in0, p), 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_down2
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, vec4(down2_at(in0, p).r, 0.0, 0.0, 1.0));
}
#endif

#if defined(NUVRA_ENTRY_flow_search) || defined(NUVRA_ENTRY_flow_finest)
float match_cost(ivec2 p, ivec2 flow) {
    float cost = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 q = p + ivec2(dx, dy);
            cost += abs(fetch_clamped(in0, q).r - fetch_clamped(in1, q + flow).r);
        }
    return cost;
}

void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 start = ivec2(0);
    if (P(2) > 0.5) start = ivec2(nearest(2.0 * fetch_clamped(in2, p / 2).xy));
    int radius = int(P(0));
    ivec2 best = start;
    float best_cost = match_cost(p, start);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx == 0 && dy == 0) continue;
            ivec2 flow = start + ivec2(dx, dy);
            float cost = match_cost(p, flow);
            if (cost < best_cost) {
                best_cost = cost;
                best = flow;
            }
        }
    imageStore(out0, p, vec4(vec2(best), best_cost, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_flow_median
float median9(float v[9]) {
    for (int i = 1; i < 9; ++i) {
        float x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
    return v[4];
}

void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float xs[9];
    float ys[9];
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            vec4 f = fetch_clamped(in0, p + ivec2(dx, dy));
            xs[n] = f.x;
            ys[n] = f.y;
            ++n;
        }
    imageStore(out0, p, vec4(median9(xs), median9(ys), fetch_clamped(in0, p).z, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_flow_gate
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 flow = fetch_clamped(in2, p);
    float change = abs(fetch_clamped(in0, p).r - fetch_clamped(in1, p + ivec2(nearest(flow.xy))).r);
    float trust = clamp((P(1) - change) / max(P(1) - P(0), 1e-6), 0.0, 1.0);
    imageStore(out0, p, vec4(flow.xy * mix(P(2), P(3), trust), trust, 1.0));
}
#endif
