#version 450
// "edit-eye-depth": a depth map rendered into a view's picture space. Each output point is
// mapped through the view's transform to its source point; the view's own depth there, mapped by
// the depth line (scale, offset), is its depth. Without an own map the lead view's depth is read
// where the disparity texture says the lead view saw that point.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D own_depth;
layout(set = 0, binding = 1) uniform texture2D lead_depth;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(set = 0, binding = 3, std140) uniform EyeDepth {
    vec4 rows[3];     // a, b, tx / c, d, ty / px, py, 1
    vec4 balance;     // k0, kx, ky, kxy
    vec4 depth;       // has an own map, line scale, line offset, constant
    vec4 second[3];
    vec4 second_balance;
    vec4 flags;       // has a second source, the second has a map, 0, 0
    vec4 disparity;   // has a disparity texture
} ed;
layout(set = 0, binding = 4) uniform texture2D disparity;
layout(set = 0, binding = 5) uniform texture2D unused_input;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

vec2 source_point(vec4 rows[3], vec4 balance, vec2 p) {
    float xs = p.x + balance.x + balance.y * p.x + balance.z * p.y + balance.w * p.x * p.y;
    float s = xs - 0.5, t = p.y - 0.5;
    float q = rows[2].x * s + rows[2].y * t + 1.0;
    if (abs(q) < 1e-6) q = 1e-6;
    return vec2((rows[0].x * s + rows[0].y * t + rows[0].z) / q + 0.5, (rows[1].x * s + rows[1].y * t + rows[1].z) / q + 0.5);
}

void main() {
    vec2 src = source_point(ed.rows, ed.balance, uv);
    float d = 0.0;
    if (ed.depth.x > 0.5) {
        d = texture(sampler2D(own_depth, linear_sampler), src).r * ed.depth.y + ed.depth.z;
    } else if (ed.flags.y > 0.5) {
        vec2 lead = src;
        if (ed.disparity.x > 0.5) lead.x -= texture(sampler2D(disparity, linear_sampler), src).r;
        d = texture(sampler2D(lead_depth, linear_sampler), lead).r;
    }
    color = vec4(clamp(d, 0.0, 1.0), 0.0, 0.0, 1.0);
}
#endif
