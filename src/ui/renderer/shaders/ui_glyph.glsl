#version 450
// Text: one glyph per instance, its coverage read from the glyph atlas and coloured. Positions
// and bounds arrive in target pixels with the eye's depth shift already applied.

#include "ui/renderer/shaders/ui_common.glsl"

layout(set = 0, binding = 0) uniform Viewport { vec4 size; } u;  // width, height
layout(set = 0, binding = 1) uniform texture2D atlas;
layout(set = 0, binding = 2) uniform sampler atlas_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec4 in_rect;    // target pixels
layout(location = 1) in vec4 in_uv;      // atlas pixels: x, y, width, height
layout(location = 2) in vec4 in_colour;  // display-encoded RGBA
layout(location = 3) in vec4 in_bounds;  // left, top, right, bottom
layout(location = 0) out vec2 out_pixel;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out vec4 out_colour;
layout(location = 3) flat out vec4 out_bounds;

void main() {
    vec2 corner = quad_corner(gl_VertexIndex);
    vec2 pixel = in_rect.xy + corner * in_rect.zw;
    gl_Position = pixel_to_clip(pixel, u.size.xy);
    out_pixel = pixel;
    out_uv = in_uv.xy + corner * in_uv.zw;
    out_colour = in_colour;
    out_bounds = in_bounds;
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(location = 0) in vec2 in_pixel;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in vec4 in_colour;
layout(location = 3) flat in vec4 in_bounds;
layout(location = 0) out vec4 color;

void main() {
    if (in_pixel.x < in_bounds.x || in_pixel.y < in_bounds.y || in_pixel.x > in_bounds.z || in_pixel.y > in_bounds.w)
        discard;
    float coverage = texelFetch(sampler2D(atlas, atlas_sampler), ivec2(in_uv), 0).r;
    color = vec4(in_colour.rgb, in_colour.a * coverage);
}
#endif
