#version 450
// "fine-structure": regular lattices (fences, grilles) and thin lines in the depth map. Lattice
// detection finds ridges (thin near or far structure: the map against its opening and closing),
// measures per tile how periodic they are, seeds a lattice mask where a periodic tile has ridges,
// spreads it over neighbouring blocks with ridges, cleans it with line morphology and blends it
// with the last frame's mask; flattening replaces the depth under the mask by its blur. Thin lines
// fade thin structure that is left towards the depth around it, held a little over time.
//   minmax: (min, max) over a square of radius word 0.  maxmin: the max of the min and the min of
//     the max (opening, closing).  ridge: ridge strength from the top-hat and black-hat between
//     words 0 and 1.  periodic: one workgroup per tile (word 0 cells, step word 1, cells of word 5
//     texels): the best normalised autocorrelation over lags word 2 .. word 3 along either axis,
//     kept when it reaches word 4 and the tile has at least word 6 ridge cells.
//   down2, gauss (word 0 radius, word 1 vertical), threshold (word 0), pool_max (blocks of word 0),
//   spread: one workgroup; blocks with ridges near a seeded block (up to word 0 blocks away) get
//     the seed, fading with the distance.  unpool_and: the mask where its block was spread.
//   tile_seed: the threshold inside a periodic tile (tile word 0 texels, step word 1), joined with
//     half of the last mask unless word 2 (reset) is set.  line_morph: dilation (word 0 = 1) or
//     erosion along x or y (word 2 = 1) over word 1 texels.  blend: the mask moved towards the last
//     one by word 0 unless word 1 (reset).  mix_up: the input flattened by the mask.
//   thin_fade: thin structure over word 0 as a mask (r), the depth (g) and the depth around it (b),
//     joined with half of the last mask (followed along the flow when word 2 is set) unless word 1.
//   thin_join: the mask completed by the line morphology, the depth faded under it.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

#ifdef NUVRA_ENTRY_minmax
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = clamp(int(nearest(P(0))), 0, 8);
    float lo = 3.0e38, hi = -3.0e38;
    for (int dy = -k; dy <= k; ++dy)
        for (int dx = -k; dx <= k; ++dx) {
            float v = fetch_clamped(in0, p + ivec2(dx, dy)).r;
            lo = min(lo, v);
            hi = max(hi, v);
        }
    imageStore(out0, p, vec4(lo, hi, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_maxmin
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = clamp(int(nearest(P(0))), 0, 8);
    float opened = -3.0e38, closed = 3.0e38;
    for (int dy = -k; dy <= k; ++dy)
        for (int dx = -k; dx <= k; ++dx) {
            vec4 v = fetch_clamped(in0, p + ivec2(dx, dy));
            opened = max(opened, v.r);
            closed = min(closed, v.g);
        }
    imageStore(out0, p, vec4(opened, closed, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_ridge
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float depth = fetch_clamped(in0, p).r;
    vec4 shapes = fetch_clamped(in1, p);
    float top = max(depth - shapes.r, 0.0), black = max(shapes.g - depth, 0.0);
    imageStore(out0, p, vec4(smoothstep(P(0), P(1), max(top, black)), top, black, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_periodic
shared float reduce_a[256];
shared float reduce_b[256];
shared float scores[256];
void main() {
    uint t = gl_LocalInvocationIndex;
    ivec2 tile_index = ivec2(gl_WorkGroupID.xy);
    int tile = int(P(0)), step_cells = int(P(1)), lag_min = int(P(2)), lag_max = int(P(3));
    int cell = max(int(P(5)), 1);
    ivec2 origin = tile_index * step_cells;
    int cells = tile * tile;
    float sum = 0.0, ridged = 0.0;
    for (int i = int(t); i < cells; i += 256) {
        float v = fetch_clamped(in0, (origin + ivec2(i % tile, i / tile)) * cell).r;
        sum += v;
        ridged += v > 0.5 ? 1.0 : 0.0;
    }
    reduce_a[t] = sum;
    reduce_b[t] = ridged;
    barrier();
    for (uint h = 128u; h > 0u; h >>= 1) {
        if (t < h) {
            reduce_a[t] += reduce_a[t + h];
            reduce_b[t] += reduce_b[t + h];
        }
        barrier();
    }
    float mean = reduce_a[0] / float(cells);
    float ridge_cells = reduce_b[0];
    barrier();
    float var = 0.0;
    for (int i = int(t); i < cells; i += 256) {
        float v = fetch_clamped(in0, (origin + ivec2(i % tile, i / tile)) * cell).r - mean;
        var += v * v;
    }
    reduce_a[t] = var;
    barrier();
    for (uint h = 128u; h > 0u; h >>= 1) {
        if (t < h) reduce_a[t] += reduce_a[t + h];
        barrier();
    }
    float variance = reduce_a[0] / float(cells);
    int lags = max(lag_max - lag_min + 1, 0);
    float score = 0.0;
    if (int(t) < 2 * lags && variance > 1e-8) {
        int lag = lag_min + int(t) / 2;
        ivec2 shift = (t & 1u) == 0u ? ivec2(lag, 0) : ivec2(0, lag);
        float cov = 0.0;
        int n = 0;
        for (int y = 0; y + shift.y < tile; ++y)
            for (int x = 0; x + shift.x < tile; ++x) {
                float a = fetch_clamped(in0, (origin + ivec2(x, y)) * cell).r - mean;
                float b = fetch_clamped(in0, (origin + ivec2(x, y) + shift) * cell).r - mean;
                cov += a * b;
                ++n;
            }
        score = n > 0 ? cov / (float(n) * variance) : 0.0;
    }
    scores[t] = score;
    barrier();
    if (t == 0u) {
        float best = 0.0, best_lag = 0.0;
        for (int i = 0; i < 2 * lags && i < 256; ++i)
            if (scores[i] > best) {
                best = scores[i];
                best_lag = float(lag_min + i / 2);
            }
        bool kept = best >= P(4) && ridge_cells >= P(6);
        imageStore(out0, tile_index, vec4(kept ? best : 0.0, best_lag, ridge_cells, 1.0));
    }
}
#endif

#ifdef NUVRA_ENTRY_down2
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, down2_at(in0, p));
}
#endif

#ifdef NUVRA_ENTRY_gauss
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(0), P(1) > 0.5));
}
#endif

#ifdef NUVRA_ENTRY_threshold
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, vec4(fetch_clamped(in0, p).r > P(0) ? 1.0 : 0.0, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_tile_seed
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int tile = int(P(0)), stride = max(int(P(1)), 1);
    ivec2 tiles = textureSize(in1, 0);
    ivec2 f = 2 * p;
    float periodic = 0.0;
    ivec2 first = max((f - tile + stride) / stride, ivec2(0));
    ivec2 last = min(f / stride, tiles - 1);
    for (int ty = first.y; ty <= last.y; ++ty)
        for (int tx = first.x; tx <= last.x; ++tx) periodic = max(periodic, texelFetch(in1, ivec2(tx, ty), 0).r);
    float seed = periodic > 0.0 ? fetch_clamped(in0, p).r : 0.0;
    if (P(2) < 0.5) seed = max(seed, 0.5 * fetch_clamped(in2, p).r);
    imageStore(out0, p, vec4(seed, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_pool_max
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int block = max(int(P(0)), 1);
    ivec2 size = textureSize(in0, 0);
    float m = 0.0;
    for (int dy = 0; dy < block; ++dy)
        for (int dx = 0; dx < block; ++dx) {
            ivec2 q = p * block + ivec2(dx, dy);
            if (q.x < size.x && q.y < size.y) m = max(m, texelFetch(in0, q, 0).r);
        }
    imageStore(out0, p, vec4(m, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_spread
void main() {
    ivec2 size = imageSize(out0);
    int reach = int(P(0));
    for (int i = int(gl_LocalInvocationIndex); i < size.x * size.y; i += 256) {
        ivec2 b = ivec2(i % size.x, i / size.x);
        float v = fetch_clamped(in0, b).r;
        if (v <= 0.0 && fetch_clamped(in1, b).r > 0.0) {
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    ivec2 q = b + ivec2(dx, dy);
                    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) continue;
                    float d = float(max(abs(dx), abs(dy)));
                    v = max(v, texelFetch(in0, q, 0).r * (1.0 - d / float(reach + 1)));
                }
        }
        imageStore(out0, b, vec4(max(v, 0.0), 0.0, 0.0, 1.0));
    }
}
#endif

#ifdef NUVRA_ENTRY_unpool_and
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int block = max(int(P(0)), 1);
    float spread = fetch_clamped(in1, p / block).r;
    imageStore(out0, p, vec4(spread > 0.0 ? fetch_clamped(in0, p).r : 0.0, 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_line_morph
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = clamp(int(nearest(0.5 * P(1))), 1, 16);
    bool dilate = P(0) > 0.5;
    ivec2 dir = P(2) > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
    vec4 m = fetch_clamped(in0, p);
    for (int i = -k; i <= k; ++i) {
        vec4 v = fetch_clamped(in0, p + i * dir);
        m = dilate ? max(m, v) : min(m, v);
    }
    imageStore(out0, p, m);
}
#endif

#ifdef NUVRA_ENTRY_blend
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float now = fetch_clamped(in0, p).r;
    float last = fetch_clamped(in1, p).r;
    imageStore(out0, p, vec4(mix(now, last, P(0) * (1.0 - P(1))), 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_mix_up
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec2 half_position = (vec2(p) + 0.5) * vec2(textureSize(in1, 0)) / vec2(imageSize(out0));
    float smooth_depth = sample_bilinear(in1, half_position).r;
    float mask = clamp(sample_bilinear(in2, half_position).r, 0.0, 1.0);
    imageStore(out0, p, vec4(mix(fetch_clamped(in0, p).r, smooth_depth, mask), 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_thin_fade
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float depth = fetch_clamped(in0, p).r;
    vec4 shapes = fetch_clamped(in1, p);
    float top = max(depth - shapes.r, 0.0), black = max(shapes.g - depth, 0.0);
    float mask = smoothstep(P(0), 2.0 * P(0), max(top, black));
    float around = top >= black ? shapes.r : shapes.g;
    if (P(1) < 0.5) {
        ivec2 q = p;
        if (P(2) > 0.5) q = p + ivec2(nearest(fetch_clamped(in2, p).xy));
        mask = max(mask, 0.5 * fetch_clamped(in3, q).g);
    }
    imageStore(out0, p, vec4(mask, depth, around, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_thin_join
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 thin = fetch_clamped(in0, p);
    float mask = clamp(max(thin.r, min(fetch_clamped(in1, p).r, fetch_clamped(in2, p).r)), 0.0, 1.0);
    imageStore(out0, p, vec4(mix(thin.g, thin.b, mask), mask, 0.0, 1.0));
}
#endif
