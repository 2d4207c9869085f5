#version 450
// "edge-inset": reshapes the depth map along its edges within a radius (word 0, texels) that is a
// share of the map width. Where a depth edge is not explained by a straight line of the guide
// picture, foreground depth that reaches past the object's opened shape is pulled back to the
// eroded depth by `edge_inset` (word 8); an optional contrast term (word 13) deepens the step
// beside lines, from a quarter-size estimate held over time (hold factor word 15; 2 = none).
// Wide minima and maxima over ellipses come from the level table (prelude_table.glsl): every
// "table_" entry builds the levels its consumer needs (word 7 levels) for its input, the next
// entry reads them. Buffers: 6 the table (levels of W' x H' words; region 0 from level 0, region
// 1 from the level capacity in word 16), 7 row sums (prefix sums of depth and depth squared), 8 the
// half-widths of every radius 0 .. F+2 (word 19) and row 0 .. Ky (word 17 = Ky + 1).
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(std430, set = 0, binding = 6) buffer Table { float table[]; };
layout(std430, set = 0, binding = 7) buffer Sums { float sums[]; };
layout(std430, set = 0, binding = 8) buffer Widths { float widths[]; };
#define REFINE_HAS_TABLE
#include "video/pipeline/refine/shaders/prelude_table.glsl"
#include "video/pipeline/refine/shaders/prelude_lines.glsl"

#if defined(NUVRA_ENTRY_half_widths) || defined(NUVRA_ENTRY_row_sums) || defined(NUVRA_ENTRY_table_min) || \
    defined(NUVRA_ENTRY_table_max) || defined(NUVRA_ENTRY_table_ga_max_r_min) ||                        \
    defined(NUVRA_ENTRY_table_r_max_g_min) || defined(NUVRA_ENTRY_table_r_min_b_min)
layout(local_size_x = 256, local_size_y = 1) in;
#else
layout(local_size_x = 16, local_size_y = 16) in;
#endif

float radius() { return P(0); }
float aspect() { return P(1); }
int plane() { return int(sums.length()) / 2; }
int region_one() { return int(P(16)); }
int region_one_levels() { return int(table.length()) / plane() - region_one(); }
int ky() { return int(P(17)) - 1; }

// Levels of a radius: ceil(b / 2) with b the bit length of 2 floor(x) + 1.
int levels_for(float x) {
    int bits = findMSB(2 * int(floor(max(x, 0.0))) + 1) + 1;
    return (bits + 1) / 2;
}

// The minimum or maximum of a table region over the ellipse of `r` around p.
float ellipse_query(int base, int levels, float r, ivec2 p, ivec2 size, bool is_max) {
    int f = clamp(int(nearest(r)), 0, int(P(19)));
    int rows = ky();
    float acc = is_max ? -3.0e38 : 3.0e38;
    for (int dy = -rows; dy <= rows; ++dy) {
        float half_width = widths[f * (rows + 1) + abs(dy)];
        int y = p.y + dy;
        if (half_width < 0.0 || y < 0 || y >= size.y) continue;
        int h = int(half_width);
        acc = combine(acc, table_range(base, levels, plane(), size.x, y, p.x - h, p.x + h, is_max), is_max);
    }
    return acc;
}
float region0(float r, ivec2 p, ivec2 size, bool is_max) { return ellipse_query(0, levels_for(r + 1.0), r, p, size, is_max); }
float region1(float r, ivec2 p, ivec2 size, bool is_max) {
    return ellipse_query(region_one(), min(levels_for(r + 1.0), region_one_levels()), r, p, size, is_max);
}

#ifdef NUVRA_ENTRY_half_widths
void main() {
    int i = int(gl_GlobalInvocationID.x);
    int rows = ky() + 1;
    if (i >= rows * (int(P(19)) + 1)) return;
    widths[i] = ellipse_half_width(float(i / rows), aspect(), i % rows);
}
#endif

#ifdef NUVRA_ENTRY_row_sums
void main() {
    if (gl_LocalInvocationID.x != 0u) return;
    int y = int(gl_WorkGroupID.x);
    ivec2 size = textureSize(in0, 0);
    if (y >= size.y) return;
    float s = 0.0, s2 = 0.0;
    for (int x = 0; x < size.x; ++x) {
        float v = texelFetch(in0, ivec2(x, y), 0).r;
        s += v;
        s2 += v * v;
        sums[2 * (y * size.x + x)] = s;
        sums[2 * (y * size.x + x) + 1] = s2;
    }
}
#endif

#if defined(NUVRA_ENTRY_table_min) || defined(NUVRA_ENTRY_table_max) || defined(NUVRA_ENTRY_table_ga_max_r_min) || \
    defined(NUVRA_ENTRY_table_r_max_g_min) || defined(NUVRA_ENTRY_table_r_min_b_min)
int row_y;
#define R_AT(xx) texelFetch(in0, ivec2((xx), row_y), 0).r
#define G_AT(xx) texelFetch(in0, ivec2((xx), row_y), 0).g
#define B_AT(xx) texelFetch(in0, ivec2((xx), row_y), 0).b
void main() {
    int x = int(gl_GlobalInvocationID.x);
    row_y = int(gl_GlobalInvocationID.y);
    ivec2 size = textureSize(in0, 0);
    if (x >= size.x || row_y >= size.y) return;
    int n = int(P(7));
    int second = min(n, region_one_levels());
#if defined(NUVRA_ENTRY_table_min)
    TABLE_BUILD(0, n, plane(), size.x, x, row_y, false, R_AT)
#elif defined(NUVRA_ENTRY_table_max)
    TABLE_BUILD(0, n, plane(), size.x, x, row_y, true, R_AT)
#elif defined(NUVRA_ENTRY_table_ga_max_r_min)
    TABLE_BUILD(0, n, plane(), size.x, x, row_y, true, G_AT)
    TABLE_BUILD(region_one(), second, plane(), size.x, x, row_y, false, R_AT)
#elif defined(NUVRA_ENTRY_table_r_max_g_min)
    TABLE_BUILD(0, n, plane(), size.x, x, row_y, true, R_AT)
    TABLE_BUILD(region_one(), second, plane(), size.x, x, row_y, false, G_AT)
#else
    TABLE_BUILD(0, n, plane(), size.x, x, row_y, false, R_AT)
    TABLE_BUILD(region_one(), second, plane(), size.x, x, row_y, false, B_AT)
#endif
}
#endif

#ifdef NUVRA_ENTRY_line_tensor
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, line_tensor_at(in0, p));
}
#endif

#ifdef NUVRA_ENTRY_tensor_x
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(3), false));
}
#endif

#ifdef NUVRA_ENTRY_tensor_y
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(3), true));
}
#endif

#ifdef NUVRA_ENTRY_line_gate
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 size = textureSize(in0, 0);
    float depth = texelFetch(in0, p, 0).r;
    float step_up = region0(radius(), p, size, true) - depth;
    float line = line_presence(fetch_clamped(in1, p).xyz, P(10));
    imageStore(out0, p, vec4(line * step(P(2), step_up), step_up, line, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_gate_grow
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 b = texelFetch(in0, p, 0);
    imageStore(out0, p, vec4(region0(2.0 * radius(), p, textureSize(in0, 0), true), b.g, b.b, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_gate_x
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(5) * radius(), false));
}
#endif

#ifdef NUVRA_ENTRY_gate_y
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(6) * radius() * aspect(), true));
}
#endif

#ifdef NUVRA_ENTRY_contrast_down
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float hi = -3.0e38, lo = 3.0e38, gate = 0.0;
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) {
            ivec2 q = 4 * p + ivec2(dx, dy);
            float d = fetch_clamped(in1, q).r;
            hi = max(hi, d);
            lo = min(lo, d);
            gate += fetch_clamped(in0, q).r;
        }
    imageStore(out0, p, vec4(hi, lo, gate / 16.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_contrast_reach
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 size = textureSize(in0, 0);
    float reach = radius() * 0.25 * P(14);
    float hi = region0(reach, p, size, true);
    float lo = region1(reach, p, size, false);
    imageStore(out0, p, vec4(hi, lo, (hi - lo) * (1.0 - texelFetch(in0, p, 0).b), 1.0));
}
#endif

#ifdef NUVRA_ENTRY_contrast_x
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, gauss_axis(in0, p, P(11), false));
}
#endif

#ifdef NUVRA_ENTRY_contrast_y
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 now = gauss_axis(in0, p, P(12), true);
    float hold = P(15);
    if (hold >= 1.5 || is_dummy(in1)) {
        imageStore(out0, p, now);
        return;
    }
    ivec2 q = p;
    if (!is_dummy(in2)) q = p + ivec2(nearest(0.25 * fetch_clamped(in2, 4 * p).xy));
    imageStore(out0, p, mix(fetch_clamped(in1, q), now, clamp(hold, 0.0, 1.0)));
}
#endif

#ifdef NUVRA_ENTRY_inset_erode
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float eroded = region0(radius(), p, textureSize(in0, 0), false);
    float depth = texelFetch(in0, p, 0).r;
    imageStore(out0, p, vec4(mix(eroded, depth, clamp(fetch_clamped(in1, p).r, 0.0, 1.0)), eroded, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_erode_next
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    imageStore(out0, p, vec4(region0(radius(), p, textureSize(in0, 0), false), 0.0, 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_open_next
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float opened = region0(radius(), p, textureSize(in0, 0), true);
    float depth = fetch_clamped(in1, p).r;
    imageStore(out0, p, vec4(opened, depth - opened, fetch_clamped(in2, p).r, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_inset_width
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    float depth = texelFetch(in0, p, 0).r;
    float gated_open = region0(radius(), p, textureSize(in0, 0), true);
    imageStore(out0, p, vec4(clamp(depth - gated_open, 0.0, 1.0), max(fetch_clamped(in2, p).g, 0.0), 0.0, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_seed
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 size = textureSize(in0, 0);
    float r = 0.5 * radius();
    float plain = region0(r, p, size, true);
    float gated = region1(r, p, size, false);
    float removed = texelFetch(in0, p, 0).r;
    float seed = removed > P(2) && plain > P(2) ? 1.0 : 0.0;
    imageStore(out0, p, vec4(seed, plain, gated, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_zone_x
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    int k = int(nearest(0.5 * radius()));
    vec4 b = texelFetch(in0, p, 0);
    float m = b.r;
    for (int dx = -k; dx <= k; ++dx) m = max(m, fetch_clamped(in0, p + ivec2(dx, 0)).r);
    imageStore(out0, p, vec4(m, b.g, b.b, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_zone_amount
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 size = textureSize(in1, 0);
    int k = int(nearest(radius()));
    int x0 = max(p.x - k, 0), x1 = min(p.x + k, size.x - 1);
    int row = p.y * size.x;
    float total = sums[2 * (row + x1)] - (x0 > 0 ? sums[2 * (row + x0 - 1)] : 0.0);
    float mean = total / float(x1 - x0 + 1);
    float amount = texelFetch(in0, p, 0).r * clamp(P(8) / 0.25, 0.0, 1.0);
    imageStore(out0, p, vec4(amount, fetch_clamped(in2, p).r, mean, 1.0));
}
#endif

#if defined(NUVRA_ENTRY_inset_spread) || defined(NUVRA_ENTRY_close_dilate)
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    vec4 b = texelFetch(in0, p, 0);
    imageStore(out0, p, vec4(region0(0.5 * radius(), p, textureSize(in0, 0), true), b.g, b.b, 1.0));
}
#endif

#ifdef NUVRA_ENTRY_inset_combine
void main() {
    ivec2 p;
    if (!output_texel(p)) return;
    ivec2 size = textureSize(in0, 0);
    float depth = texelFetch(in0, p, 0).r;
    float closed = clamp(region0(0.5 * radius(), p, size, false), 0.0, 1.0);
    float target = fetch_clamped(in1, p).g;
    float result = mix(depth, min(depth, target), closed);
    if (!is_dummy(in3)) {
        vec2 scale = vec2(textureSize(in3, 0)) / vec2(size);
        vec4 c = fetch_clamped(in3, ivec2((vec2(p) + 0.5) * scale));
        result += P(13) * c.b * (depth - 0.5 * (c.r + c.g));
    }
    result = clamp(result, 0.0, 1.0);
    imageStore(out0, p, vec4(result, result, result, 1.0));
}
#endif
