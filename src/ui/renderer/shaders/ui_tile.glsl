#version 450
// Whole-texture pictures: the control bar's 160 x 90 preview tile (fs_main) and the stereo
// picture (fs_stereo), whose eye sign picks the left or right half of a side-by-side picture.
// One 32-byte record per instance: rect, depth, alpha.

#include "ui/renderer/shaders/ui_common.glsl"

layout(set = 0, binding = 0) uniform Eye { vec4 eye; } u;
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler picture_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_extra;  // depth, alpha, 0, 0
layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out float out_alpha;

void main() {
    float shift = eye_shift(in_extra.x, u.eye);
    vec2 corner = quad_corner(gl_VertexIndex);
    gl_Position = pixel_to_clip(in_rect.xy + corner * in_rect.zw + vec2(shift, 0.0), u.eye.xy);
    out_uv = corner;
    out_alpha = in_extra.y;
}
#endif

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_stereo)
layout(location = 0) in vec2 in_uv;
layout(location = 1) flat in float in_alpha;
layout(location = 0) out vec4 color;

void main() {
    vec2 uv = in_uv;
#ifdef NUVRA_ENTRY_fs_stereo
    uv.x = uv.x * 0.5 + (u.eye.z < 0.0 ? 0.5 : 0.0);
#endif
    vec4 c = texture(sampler2D(picture, picture_sampler), uv);
    color = vec4(c.rgb, c.a * in_alpha);
}
#endif
