#version 450
// "edge-dilation": spreads the larger (nearer) depth across depth edges by a radius in texels.
// Plateau ("wide", word 6 set): the maximum over an ellipse of the radius (word 2; vertical extent
// times the texel aspect, word 1) from the level table, then softened by a blur over word 4
// texels across and word 5 down. Bare cone: each texel takes the largest mix of itself towards a
// neighbour, the neighbour's share falling from 1 at the texel to 0 at the radius (word 0), at
// most 8 texels each way. The output never lies below the input.
//   Wide layout: 0 input, 2 R32Float target, 4 parameters, 6 table, 8 half-widths.
//   Store layout: 0 the dilated (or blurred) texture, 1 the input, 3 the Rgba8Unorm output, 4.
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

#if defined(NUVRA_ENTRY_half_widths) || defined(NUVRA_ENTRY_table_max)
layout(local_size_x = 256, local_size_y = 1) in;
#else
layout(local_size_x = 16, local_size_y = 16) in;
#endif

layout(std140, set = 0, binding = 4) uniform DilationParams { vec4 pv[5]; };
float P(int i) { return pv[i >> 2][i & 3]; }

layout(set = 0, binding = 0) uniform texture2D source;

#ifdef NUVRA_ENTRY_blur_y
layout(set = 0, binding = 1) uniform texture2D original;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D target;
#else
layout(set = 0, binding = 2, r32f) uniform writeonly image2D target;
layout(std430, set = 0, binding = 6) buffer Table { float table[]; };
layout(std430, set = 0, binding = 8) buffer Widths { float widths[]; };
int plane() { ivec2 s = textureSize(source, 0); return s.x * s.y; }
#define REFINE_HAS_TABLE
#endif
#include "video/pipeline/refine/shaders/prelude_table.glsl"

#ifdef NUVRA_ENTRY_half_widths
void main() {
    int i = int(gl_GlobalInvocationID.x);
    if (i >= int(P(17))) return;
    widths[i] = ellipse_half_width(P(2), P(1), i);
}
#endif

#ifdef NUVRA_ENTRY_table_max
int row_y;
#define R_AT(xx) texelFetch(source, ivec2((xx), row_y), 0).r
void main() {
    int x = int(gl_GlobalInvocationID.x);
    row_y = int(gl_GlobalInvocationID.y);
    ivec2 size = textureSize(source, 0);
    if (x >= size.x || row_y >= size.y) return;
    TABLE_BUILD(0, int(P(7)), plane(), size.x, x, row_y, true, R_AT)
}
#endif

#ifdef NUVRA_ENTRY_dilate
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(source, 0);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    float here = fetch_clamped(source, p).r;
    float result = here;
    if (P(6) > 0.5 && P(0) > 0.0) {
        int rows = int(P(17)) - 1;
        for (int dy = -rows; dy <= rows; ++dy) {
            float half_width = widths[abs(dy)];
            int y = p.y + dy;
            if (half_width < 0.0 || y < 0 || y >= size.y) continue;
            int h = int(half_width);
            result = max(result, table_range(0, int(P(7)), plane(), size.x, y, p.x - h, p.x + h, true));
        }
    } else if (P(6) < 0.5 && P(0) > 0.0) {
        float rx = P(0);
        float ry = rx * P(1);
        int kx = min(int(ceil(rx)), 8);
        int ky = min(int(ceil(ry)), 8);
        for (int dy = -ky; dy <= ky; ++dy)
            for (int dx = -kx; dx <= kx; ++dx) {
                float ex = float(dx) / rx;
                float ey = ry > 0.0 ? float(dy) / ry : float(dy != 0) * 2.0;
                float reach = sqrt(ex * ex + ey * ey);
                if (reach >= 1.0) continue;
                result = max(result, mix(here, fetch_clamped(source, p + ivec2(dx, dy)).r, 1.0 - reach));
            }
    }
    imageStore(target, p, vec4(result));
}
#endif

#ifdef NUVRA_ENTRY_blur_x
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    imageStore(target, p, vec4(gauss_axis(source, p, P(4), false).r));
}
#endif

#ifdef NUVRA_ENTRY_blur_y
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    float dilated = P(6) > 0.5 ? gauss_axis(source, p, P(5), true).r : fetch_clamped(source, p).r;
    float result = clamp(max(dilated, fetch_clamped(original, p).r), 0.0, 1.0);
    imageStore(target, p, vec4(result, result, result, 1.0));
}
#endif
