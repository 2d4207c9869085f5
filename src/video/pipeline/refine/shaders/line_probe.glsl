#version 450
// "line-probe": the picture sampled on a grid of rows x columns over a region, one invocation a
// cell. A cell is lit when its 8-bit level (luma, or the largest channel when word 7 is set) is
// above word 6 plus word 8. Counts lit cells per row (words 0 .. R-1), per column (R .. R+C-1) and
// in all (R+C), and sums the levels per row (R+C+1 ..) and per column (2R+C+1 ..).
#extension GL_GOOGLE_include_directive : require
#define REFINE_OWN_LAYOUT
#include "video/pipeline/refine/shaders/stage_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(std140, set = 0, binding = 0) uniform ProbeParams {
    vec4 region;  // x, y, width, height in the picture, 0..1
    uvec4 grid;   // columns, rows, threshold, flag
    ivec4 offset; // signed threshold offset
};
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler picture_sampler;
layout(std430, set = 0, binding = 3) buffer Lines { uint lines[]; };

void main() {
    uint columns = grid.x, rows = grid.y;
    uvec2 cell = gl_GlobalInvocationID.xy;
    if (cell.x >= columns || cell.y >= rows) return;
    vec2 uv = region.xy + (vec2(cell) + 0.5) / vec2(columns, rows) * region.zw;
    vec3 c = textureLod(sampler2D(picture, picture_sampler), uv, 0.0).rgb;
    float level = grid.w != 0u ? max(c.r, max(c.g, c.b)) : dot(c, vec3(0.2126, 0.7152, 0.0722));
    uint code = uint(clamp(level, 0.0, 1.0) * 255.0 + 0.5);
    uint lit = int(code) > int(grid.z) + offset.x ? 1u : 0u;
    if (lit != 0u) {
        atomicAdd(lines[cell.y], 1u);
        atomicAdd(lines[rows + cell.x], 1u);
        atomicAdd(lines[rows + columns], 1u);
    }
    atomicAdd(lines[rows + columns + 1u + cell.y], code);
    atomicAdd(lines[2u * rows + columns + 1u + cell.x], code);
}
