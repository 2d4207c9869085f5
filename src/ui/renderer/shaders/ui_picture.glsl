#version 450
// Picture batches: many pictures of one texture (a thumbnail atlas, or a picture the batch's
// owner binds), one 80-byte record each: rect, a UV rect per eye, depth, alpha, corner radius and
// clip. fs_linear encodes a picture held in linear light for the display-encoded canvas.

#include "ui/renderer/shaders/ui_common.glsl"
#include "ui/renderer/shaders/ui_output.glsl"

layout(set = 0, binding = 0) uniform Eye { vec4 eye; } u;
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler picture_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_uv_left;
layout(location = 2) in vec4 in_extra;  // depth, alpha, corner radius, 0
layout(location = 3) in vec4 in_clip;
layout(location = 4) in vec4 in_uv_right;
layout(location = 0) out vec2 out_pixel;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out vec4 out_rect;
layout(location = 3) flat out vec4 out_clip;
layout(location = 4) flat out vec2 out_alpha_radius;

void main() {
    float shift = eye_shift(in_extra.x, u.eye);
    vec2 corner = quad_corner(gl_VertexIndex);
    vec4 uv = u.eye.z >= 0.0 ? in_uv_left : in_uv_right;
    vec2 pixel = in_rect.xy + corner * in_rect.zw + vec2(shift, 0.0);
    gl_Position = pixel_to_clip(pixel, u.eye.xy);
    out_pixel = pixel;
    out_uv = uv.xy + corner * uv.zw;
    out_rect = in_rect + vec4(shift, 0.0, 0.0, 0.0);
    out_clip = in_clip + vec4(shift, 0.0, shift, 0.0);
    out_alpha_radius = in_extra.yz;
}
#endif

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_linear)
layout(location = 0) in vec2 in_pixel;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in vec4 in_rect;
layout(location = 3) flat in vec4 in_clip;
layout(location = 4) flat in vec2 in_alpha_radius;
layout(location = 0) out vec4 color;

void main() {
    if (!inside_clip(in_pixel, in_clip)) discard;
    vec2 half_size = in_rect.zw * 0.5;
    float coverage = edge_coverage(rounded_rect_distance(in_pixel, in_rect.xy + half_size, half_size, in_alpha_radius.y), 0.5);
    vec4 c = texture(sampler2D(picture, picture_sampler), in_uv);
#ifdef NUVRA_ENTRY_fs_linear
    c.rgb = linear_to_srgb(c.rgb);
#endif
    color = vec4(c.rgb, c.a * in_alpha_radius.x * coverage);
}
#endif
