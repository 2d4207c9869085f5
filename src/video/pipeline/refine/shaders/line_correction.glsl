#version 450
// "line-correction": moves depth edges onto the straight lines of the picture. Results carry the
// corrected depth premultiplied by its weight (r) and the weight (g), so blurs keep them apart.
//   line_tensor, gauss (word 0 radius, word 1 vertical): the guide's tensor and its blur.
//   correction_prep: (the dilated map, the stabilised map raised to word 0, line presence with
//     gain word 1 from the tensor when one is bound, 1).
//   correction_direction: the line direction (x, y) and coherence.
//   correction_walk: where the coherence reaches word 1 and a line is present, the mean of the
//     dilated map along the line (at most word 0 texels, 24 each way), taking only depth within
//     word 2 of the texel's own; weight word 3 times the presence.
//   segment_runs: one workgroup a segment (buffer 6: x0, y0, x1, y1 in texels): the median depth
//     on each side (word 5 texels off the line), written over the texels within word 2 of it on
//     that side into the splat buffer (7: fixed-point sum and count per texel).
//   segment_resolve: the splat buffer's means (full weight from word 0 hits).
//   correction_hold: the new correction, or halfway to the last one (word 0) unless word 1 resets.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"
#include "video/pipeline/refine/shaders/prelude_lines.glsl"

layout(std430, set = 0, binding = 6) buffer Segments { vec4 segments[]; };
layout(std430, set = 0, binding = 7) buffer Splat { uint splat[]; };

#ifdef NUVRA_ENTRY_segment_runs
layout(local_size_x = 64, local_size_y = 1) in;
#else
layout(local_size_x = 16, local_size_y = 16) in;
#endif

const float kFixed = 4096.0;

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

#ifdef NUVRA_ENTRY_correction_prep
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float dilated = fetch_clamped(in0, p).r;
    float stable = pow(clamp(fetch_clamped(in1, p).r, 0.0, 1.0), max(P(0), 1e-3));
    float presence = is_dummy(in2) ? 1.0 : line_presence(fetch_clamped(in2, p).xyz, P(1));
    imageStore(out0, p, vec4(dilated, stable, presence, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_correction_direction
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec3 t = fetch_clamped(in0, p).xyz;
    imageStore(out0, p, vec4(line_direction(t), tensor_coherence(t), 1.0));
}
#endif

#ifdef NUVRA_ENTRY_correction_walk
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 here = fetch_clamped(in0, p);
    vec4 dir = fetch_clamped(in1, p);
    if (dir.z < P(1) || here.b <= 0.0) {
        imageStore(out0, p, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }
    int steps = min(int(P(0)), 24);
    float sum = here.r;
    float n = 1.0;
    for (int side = -1; side <= 1; side += 2)
        for (int i = 1; i <= steps; ++i) {
            ivec2 q = ivec2(nearest(vec2(p) + float(side * i) * dir.xy));
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, textureSize(in0, 0)))) break;
            float d = texelFetch(in0, q, 0).r;
            if (abs(d - here.r) > P(2)) break;
            sum += d;
            n += 1.0;
        }
    float weight = P(3) * here.b;
    imageStore(out0, p, vec4(weight * sum / n, weight, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_segment_runs
shared float side_values[2][64];
void main() {
    uint t = gl_LocalInvocationID.x;
    vec4 s = segments[gl_WorkGroupID.x];
    ivec2 size = textureSize(in0, 0);
    vec2 a = s.xy, b = s.zw;
    float len = max(length(b - a), 1e-6);
    vec2 along = (b - a) / len;
    vec2 normal = vec2(-along.y, along.x);
    float offset = P(5);
    float at = (float(t) + 0.5) / 64.0 * len;
    for (int side = 0; side < 2; ++side) {
        vec2 q = a + along * at + normal * (side == 0 ? -offset : offset);
        side_values[side][t] = fetch_clamped(in0, ivec2(floor(q))).r;
    }
    barrier();
    if (t < 2u) {
        // The median of the 64 samples of one side (insertion sort by one invocation).
        for (int i = 1; i < 64; ++i) {
            float x = side_values[t][i];
            int j = i - 1;
            while (j >= 0 && side_values[t][j] > x) {
                side_values[t][j + 1] = side_values[t][j];
                --j;
            }
            side_values[t][j + 1] = x;
        }
    }
    barrier();
    float reach = P(2);
    int cover = int(ceil(reach));
    for (int i = int(t); i < int(ceil(len)) + 1; i += 64) {
        vec2 c = a + along * float(i);
        for (int dy = -cover; dy <= cover; ++dy)
            for (int dx = -cover; dx <= cover; ++dx) {
                ivec2 q = ivec2(floor(c)) + ivec2(dx, dy);
                if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) continue;
                float across = dot(vec2(q) + 0.5 - a, normal);
                float down = dot(vec2(q) + 0.5 - a, along);
                if (abs(across) > reach || down < 0.0 || down > len) continue;
                float value = side_values[across < 0.0 ? 0 : 1][32];
                uint k = uint(q.y * size.x + q.x);
                atomicAdd(splat[2u * k], uint(clamp(value, 0.0, 1.0) * kFixed + 0.5));
                atomicAdd(splat[2u * k + 1u], 1u);
            }
    }
}
#endif

#ifdef NUVRA_ENTRY_segment_resolve
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    uint k = uint(p.y * imageSize(out0).x + p.x);
    float count = float(splat[2u * k + 1u]);
    if (count <= 0.0) {
        imageStore(out0, p, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }
    float value = float(splat[2u * k]) / (kFixed * count);
    float weight = min(count / max(P(0), 1.0), 1.0);
    imageStore(out0, p, vec4(value * weight, weight, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_correction_hold
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 now = fetch_clamped(in0, p);
    if (P(1) >= 0.5 || is_dummy(in1)) {
        imageStore(out0, p, now);
        return;
    }
    imageStore(out0, p, mix(now, fetch_clamped(in1, p), P(0)));
}
#endif
