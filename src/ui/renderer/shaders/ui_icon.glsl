#version 450
// Icons: one 64-byte record per instance, its coverage mask sampled from the icon atlas (an array
// texture, one layer per icon, full mip chain) and tinted.

#include "ui/renderer/shaders/ui_common.glsl"

layout(set = 0, binding = 0) uniform Eye { vec4 eye; } u;
layout(set = 0, binding = 1) uniform texture2DArray atlas;
layout(set = 0, binding = 2) uniform sampler atlas_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_tint;
layout(location = 2) in vec4 in_icon;  // layer, 0, 0, depth
layout(location = 3) in vec4 in_clip;
layout(location = 0) out vec2 out_pixel;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out vec4 out_tint;
layout(location = 3) flat out vec4 out_clip;
layout(location = 4) flat out float out_layer;

void main() {
    float shift = eye_shift(in_icon.w, u.eye);
    vec2 corner = quad_corner(gl_VertexIndex);
    vec2 pixel = in_rect.xy + corner * in_rect.zw + vec2(shift, 0.0);
    gl_Position = pixel_to_clip(pixel, u.eye.xy);
    out_pixel = pixel;
    out_uv = corner;
    out_tint = in_tint;
    out_clip = in_clip + vec4(shift, 0.0, shift, 0.0);
    out_layer = in_icon.x;
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(location = 0) in vec2 in_pixel;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in vec4 in_tint;
layout(location = 3) flat in vec4 in_clip;
layout(location = 4) flat in float in_layer;
layout(location = 0) out vec4 color;

void main() {
    if (!inside_clip(in_pixel, in_clip)) discard;
    float mask = texture(sampler2DArray(atlas, atlas_sampler), vec3(in_uv, in_layer)).r;
    color = vec4(in_tint.rgb, in_tint.a * mask);
}
#endif
