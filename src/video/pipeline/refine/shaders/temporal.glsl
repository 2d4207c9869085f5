#version 450
// "temporal": keeps a history of the refined map and blends each new map into it. The input is
// first brought into the reference range (CPU remap in state words 12, 13: offset + scale x),
// then fitted to the prepared history by gain and offset (robust Huber fit), x' = gain x + offset.
// A texel keeps up to the blend cap of its history while its change stays within the noise
// (a + 2.5 scale) and loses it as the change grows (by b); moving surfaces are reshaped by a local
// depth offset estimated on a coarse grid; a still background field can restore the weight.
// State words (storage buffer 6): 0 gain, 1 offset, 2 noise scale, 3 unrest, 4-5 the value
// window, 6-7 the extent of the new history (order-keeping bits), 8 seeded, 9-10 the window
// measured this frame, 11 measured flag; 12-13 written by the CPU. Buffer 7: a 1,024-bin histogram
// of the history, then the unrest count and sum. Buffer 8: six partial sums per fit workgroup.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(std430, set = 0, binding = 6) buffer State { uint state[]; };
layout(std430, set = 0, binding = 7) buffer Histogram { uint histogram[]; };
layout(std430, set = 0, binding = 8) buffer Partials { float partials[]; };

#if defined(NUVRA_ENTRY_fit_sum)
layout(local_size_x = 256, local_size_y = 1) in;
#elif defined(NUVRA_ENTRY_fit_solve) || defined(NUVRA_ENTRY_window) || defined(NUVRA_ENTRY_fold_state)
layout(local_size_x = 1, local_size_y = 1) in;
#else
layout(local_size_x = 16, local_size_y = 16) in;
#endif

const int kBins = 1024;
float word(int i) { return uintBitsToFloat(state[i]); }
void set_word(int i, float v) { state[i] = floatBitsToUint(v); }
float remapped(float v) { return word(12) + word(13) * v; }
float fitted(float x) { return word(0) * x + word(1); }
float noise_gate() { return 2.5 * word(2); }
int cell() { return max(int(P(0)), 1); }

#ifdef NUVRA_ENTRY_seed
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, vec4(remapped(fetch_clamped(in0, p).r), 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_prepare
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float v = fetch_clamped(in0, p).r;
    if (P(0) > 0.5 && !is_dummy(in1)) v = sample_bilinear(in0, vec2(p) + 0.5 + fetch_clamped(in1, p).xy).r;
    imageStore(out0, p, vec4(v, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_fit_sum
shared float sums[6][256];
void main() {
    uint t = gl_LocalInvocationID.x;
    uint group = gl_WorkGroupID.x;
    ivec2 size = textureSize(in0, 0);
    int stride = max(int(P(1)), 1);
    int gw = (size.x + stride - 1) / stride, gh = (size.y + stride - 1) / stride;
    float s[6] = float[6](0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    for (int i = int(group * 256u + t); i < gw * gh; i += 64 * 256) {
        ivec2 q = ivec2(i % gw, i / gw) * stride;
        float x = remapped(texelFetch(in0, q, 0).r);
        float y = texelFetch(in1, q, 0).r;
        if (P(0) < 0.5) {
            s[0] += 1.0;
            s[1] += abs(y - x);
        } else {
            float r = y - fitted(x);
            float k = P(2) * word(2);
            float w = abs(r) <= k ? 1.0 : k / abs(r);
            s[0] += w;
            s[1] += w * x;
            s[2] += w * y;
            s[3] += w * x * x;
            s[4] += w * x * y;
        }
    }
    for (int c = 0; c < 6; ++c) sums[c][t] = s[c];
    barrier();
    for (uint half_count = 128u; half_count > 0u; half_count >>= 1) {
        if (t < half_count)
            for (int c = 0; c < 6; ++c) sums[c][t] += sums[c][t + half_count];
        barrier();
    }
    if (t == 0u)
        for (int c = 0; c < 6; ++c) partials[group * 6u + uint(c)] = sums[c][0];
}
#endif

#ifdef NUVRA_ENTRY_fit_solve
void main() {
    float s[6] = float[6](0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    for (int g = 0; g < 64; ++g)
        for (int c = 0; c < 6; ++c) s[c] += partials[g * 6 + c];
    if (P(0) < 0.5) {
        set_word(0, 1.0);
        set_word(1, 0.0);
        set_word(2, max(1.2533 * s[1] / max(s[0], 1.0), P(4)));
        return;
    }
    if (!(s[0] > 0.0)) return;
    float det = s[0] * s[3] - s[1] * s[1];
    float gain = det > 1e-9 * s[0] * s[0] ? (s[0] * s[4] - s[1] * s[2]) / det : 1.0;
    gain = clamp(gain, 1.0 - P(3), 1.0 + P(3));
    set_word(0, gain);
    set_word(1, clamp((s[2] - gain * s[1]) / s[0], -P(3), P(3)));
}
#endif

#ifdef NUVRA_ENTRY_still_x
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float gx = 0.5 * (fetch_clamped(in0, p + ivec2(1, 0)).r - fetch_clamped(in0, p - ivec2(1, 0)).r);
    float gy = 0.5 * (fetch_clamped(in0, p + ivec2(0, 1)).r - fetch_clamped(in0, p - ivec2(0, 1)).r);
    float g = length(vec2(gx, gy));
    imageStore(out0, p, vec4(clamp(1.0 - g * P(5), 0.0, 1.0), g, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_field_weigh
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float prepared = fetch_clamped(in1, p).r;
    float change = abs(fitted(remapped(fetch_clamped(in0, p).r)) - prepared);
    float still = clamp(1.0 - max(change - noise_gate(), 0.0) / P(2), 0.0, 1.0);
    float w = still * fetch_clamped(in2, p).r;
    imageStore(out0, p, vec4(prepared * w, w, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_field_down
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = cell();
    ivec2 size = textureSize(in0, 0);
    vec2 sum = vec2(0.0);
    int n = 0;
    for (int dy = 0; dy < k; ++dy)
        for (int dx = 0; dx < k; ++dx) {
            ivec2 q = p * k + ivec2(dx, dy);
            if (q.x >= size.x || q.y >= size.y) continue;
            sum += texelFetch(in0, q, 0).rg;
            ++n;
        }
    imageStore(out0, p, vec4(sum / float(max(n, 1)), 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_gauss
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(0), P(1) > 0.5));
}
#endif

#ifdef NUVRA_ENTRY_reshape_down
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = cell();
    ivec2 size = textureSize(in0, 0);
    vec3 sum = vec3(0.0);
    int n = 0;
    for (int dy = 0; dy < k; ++dy)
        for (int dx = 0; dx < k; ++dx) {
            ivec2 q = p * k + ivec2(dx, dy);
            if (q.x >= size.x || q.y >= size.y) continue;
            float x = fitted(remapped(texelFetch(in0, q, 0).r));
            float prepared = texelFetch(in1, q, 0).r;
            float change = abs(x - prepared);
            float moving = step(P(2), change) * step(P(6) + noise_gate(), change);
            sum += moving * vec3(1.0, prepared, x);
            ++n;
        }
    imageStore(out0, p, vec4(sum / float(max(n, 1)), 1.0));
}
#endif

#ifdef NUVRA_ENTRY_reshape_moments
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 m = fetch_clamped(in0, p);
    float offset = m.r > 0.0 ? m.b - m.g : 0.0;
    imageStore(out0, p, vec4(offset, m.r, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_reshape_solve
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 moments = fetch_clamped(in1, p);
    float limit = P(1) * P(2);
    float offset = clamp(moments.r / (moments.g + P(0)), -limit, limit);
    imageStore(out0, p, vec4(offset, clamp(moments.g * P(2), 0.0, 1.0), 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_reshape_apply
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float x = fitted(remapped(fetch_clamped(in0, p).r));
    float prepared = fetch_clamped(in1, p).r;
    float result = prepared;
    if (abs(x - prepared) > P(4)) {
        vec2 scale = vec2(textureSize(in3, 0)) / vec2(imageSize(out0));
        vec4 shape = sample_bilinear(in3, (vec2(p) + 0.5) * scale);
        result += shape.r * shape.g;
    }
    imageStore(out0, p, vec4(result, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_weigh
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float x = fitted(remapped(fetch_clamped(in0, p).r));
    float prepared = fetch_clamped(in1, p).r;
    float change = abs(x - prepared);
    float w = P(0) * exp(-max(change - (P(1) + noise_gate()), 0.0) / max(P(2), 1e-6));
    if (P(3) > 0.5 && !is_dummy(in2)) {
        vec2 scale = vec2(textureSize(in2, 0)) / vec2(imageSize(out0));
        vec4 field = sample_bilinear(in2, (vec2(p) + 0.5) * scale);
        float background = field.r / max(field.g, 1e-4);
        if (field.g > 0.5 && abs(x - background) < P(6)) w = max(w, P(0));
    }
    imageStore(out0, p, vec4(clamp(w, 0.0, 1.0), change, x, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_blend
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 weights = fetch_clamped(in0, p);
    float w = min(weights.r, P(0));
    imageStore(out0, p, vec4(mix(weights.b, fetch_clamped(in2, p).r, w), w, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_reshape_count
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float change = abs(fetch_clamped(in0, p).b - fetch_clamped(in2, p).r);
    if (change > P(0)) {
        atomicAdd(histogram[kBins], 1u);
        atomicAdd(histogram[kBins + 1], uint(min(change, 1.0) * P(1)));
    }
    imageStore(out0, p, vec4(change, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_extent
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    uint bits = ordered_bits(fetch_clamped(in0, p).r);
    atomicMin(state[6], bits);
    atomicMax(state[7], bits);
}
#endif

#ifdef NUVRA_ENTRY_count
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float lo = from_ordered_bits(state[6]), hi = from_ordered_bits(state[7]);
    float v = fetch_clamped(in0, p).r;
    int bin = hi > lo ? clamp(int((v - lo) / (hi - lo) * float(kBins)), 0, kBins - 1) : 0;
    atomicAdd(histogram[bin], 1u);
}
#endif

#ifdef NUVRA_ENTRY_window
void main() {
    float lo = from_ordered_bits(state[6]), hi = from_ordered_bits(state[7]);
    float n = P(4);
    float below = P(0) * n, upto = P(1) * n;
    float cumulative = 0.0;
    int first = -1, last = kBins - 1;
    for (int b = 0; b < kBins; ++b) {
        cumulative += float(histogram[b]);
        if (first < 0 && cumulative > below) first = b;
        if (cumulative >= upto) {
            last = b;
            break;
        }
    }
    first = max(first, 0);
    float width = max(hi - lo, 0.0) / float(kBins);
    float target_lo = lo + float(first) * width, target_hi = lo + float(last + 1) * width;
    set_word(9, word(4) + P(2) * (target_lo - word(4)));
    set_word(10, word(5) + P(2) * (target_hi - word(5)));
    set_word(11, 1.0);
}
#endif

#ifdef NUVRA_ENTRY_fold
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, fetch_clamped(in0, p));
}
#endif

#ifdef NUVRA_ENTRY_fold_state
void main() {
    if (word(11) > 0.5) {
        set_word(4, word(9));
        set_word(5, word(10));
        float count = float(histogram[kBins]);
        float unrest = count > 0.0 ? float(histogram[kBins + 1]) / (count * P(1)) : 0.0;
        set_word(3, clamp(mix(word(3), unrest, P(4)), 0.0, P(5)));
    } else {
        set_word(0, 1.0);
        set_word(1, 0.0);
        set_word(2, 0.02);
        set_word(3, 0.0);
        set_word(4, 0.0);
        set_word(5, 1.0);
    }
    state[6] = 0xffffffffu;
    state[7] = 0u;
    set_word(8, 1.0);
    set_word(11, 0.0);
}
#endif
