#version 450
// Rounded rects (plain, bordered, progress fills), frosted backdrop panels, soft shadows, rings
// and gradient rects: one 112-byte record per instance. On a surface that carries light (extended
// linear sRGB) the captured backdrop holds linear light scaled to the display's white, so it is
// brought back to display-encoded colour before it is mixed into the canvas.

#include "ui/renderer/shaders/ui_common.glsl"
#include "ui/renderer/shaders/ui_output.glsl"

#if defined(NUVRA_ENTRY_fs_main_light)
const bool SURFACE_CARRIES_LIGHT = true;
#else
const bool SURFACE_CARRIES_LIGHT = false;
#endif

layout(set = 0, binding = 0) uniform Primitive {
    vec4 eye;            // target width, height; eye sign; eye-separation factor
    vec4 backdrop_map;   // scale xy, offset xy into the captured backdrop frame
    vec4 region;         // this eye's part of the backdrop frame: min xy, max xy
    vec4 extra;          // backdrop amount, UI scale, HDR white scale, 0
} u;
layout(set = 0, binding = 1) uniform texture2D backdrop;
layout(set = 0, binding = 2) uniform sampler backdrop_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_fill;
layout(location = 2) in vec4 in_border;
layout(location = 3) in vec4 in_shape;   // corner radius, softness, border width, depth
layout(location = 4) in vec4 in_fill2;
layout(location = 5) in vec4 in_clip;
layout(location = 6) in vec4 in_params;  // parameters 0..2, kind

layout(location = 0) out vec2 out_pixel;
layout(location = 1) flat out vec4 out_rect;
layout(location = 2) flat out vec4 out_fill;
layout(location = 3) flat out vec4 out_border;
layout(location = 4) flat out vec4 out_shape;
layout(location = 5) flat out vec4 out_fill2;
layout(location = 6) flat out vec4 out_clip;
layout(location = 7) flat out vec4 out_params;

void main() {
    float shift = eye_shift(in_shape.w, u.eye);
    float grow = max(in_shape.y, 1.0);  // room for the anti-aliased edge
    vec2 corner = quad_corner(gl_VertexIndex);
    vec2 pixel = in_rect.xy - grow + corner * (in_rect.zw + 2.0 * grow) + vec2(shift, 0.0);
    gl_Position = pixel_to_clip(pixel, u.eye.xy);
    out_pixel = pixel;
    out_rect = in_rect + vec4(shift, 0.0, 0.0, 0.0);
    out_fill = in_fill;
    out_border = in_border;
    out_shape = in_shape;
    out_fill2 = in_fill2;
    out_clip = in_clip + vec4(shift, 0.0, shift, 0.0);
    out_params = in_params;
}
#endif

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_main_light)
layout(location = 0) in vec2 in_pixel;
layout(location = 1) flat in vec4 in_rect;
layout(location = 2) flat in vec4 in_fill;
layout(location = 3) flat in vec4 in_border;
layout(location = 4) flat in vec4 in_shape;
layout(location = 5) flat in vec4 in_fill2;
layout(location = 6) flat in vec4 in_clip;
layout(location = 7) flat in vec4 in_params;
layout(location = 0) out vec4 color;

const float KIND_RECT = 0.0, KIND_BACKDROP = 1.0, KIND_SHADOW = 2.0, KIND_RING = 3.0, KIND_GRADIENT_H = 4.0;

vec3 backdrop_at(vec2 pixel) {
    vec2 screen = pixel / u.eye.xy;
    vec2 uv = clamp(screen * u.backdrop_map.xy + u.backdrop_map.zw, u.region.xy, u.region.zw);
    vec3 c = textureLod(sampler2D(backdrop, backdrop_sampler), uv, 0.0).rgb;
    if (SURFACE_CARRIES_LIGHT) c = linear_to_srgb(c / max(u.extra.z, 1e-3));
    return c;
}

// The colour along a four-stop gradient (kinds 4 and 5).
vec4 gradient_at(float t) {
    float p0 = in_params.x, p1 = in_params.y, p2 = in_params.z, p3 = in_shape.z;
    if (t <= p0) return in_fill;
    if (t < p1) return mix(in_fill, in_border, (t - p0) / max(p1 - p0, 1e-3));
    if (t <= p2) return in_border;
    if (t < p3) return mix(in_border, in_fill2, (t - p2) / max(p3 - p2, 1e-3));
    return in_fill2;
}

void main() {
    if (!inside_clip(in_pixel, in_clip)) discard;
    float kind = in_params.w;
    vec2 half_size = in_rect.zw * 0.5;
    vec2 centre = in_rect.xy + half_size;
    float radius = in_shape.x, softness = in_shape.y, border_width = in_shape.z;

    if (kind == KIND_SHADOW) {
        float spread = in_params.x;  // half the blur width
        float d = rounded_rect_distance(in_pixel, centre, max(half_size - spread, vec2(0.0)), radius);
        float a = 1.0 - smoothstep(-spread, spread, d);
        color = vec4(in_fill.rgb, in_fill.a * a);
        return;
    }
    if (kind == KIND_RING) {
        float outer = min(half_size.x, half_size.y);
        float thickness = min(in_params.y, outer);
        vec2 v = in_pixel - centre;
        float d = abs(length(v) - (outer - thickness * 0.5)) - thickness * 0.5;
        float turn = atan(v.x, -v.y) / 6.2831853 - in_params.z;  // from the arc's start
        turn = fract(turn + 2.0);
        float along = in_params.x >= 1.0 ? 1.0 : step(turn, in_params.x);
        color = vec4(in_fill.rgb, in_fill.a * edge_coverage(d, softness) * along);
        return;
    }

    float d = rounded_rect_distance(in_pixel, centre, half_size, radius);
    float coverage = edge_coverage(d, softness);
    vec4 fill;
    if (kind >= KIND_GRADIENT_H) {
        float t = kind == KIND_GRADIENT_H ? in_pixel.x - in_rect.x : in_pixel.y - in_rect.y;
        fill = gradient_at(t);
    } else {
        fill = mix(in_fill, in_fill2, clamp((in_pixel.x - in_rect.x) / max(in_rect.z, 1e-3), 0.0, 1.0));
    }
    if (kind == KIND_BACKDROP) {
        float amount = clamp(in_params.x * u.extra.x, 0.0, 1.0);
        vec3 behind = backdrop_at(in_pixel + vec2(0.0, in_params.y));
        float grey = dot(behind, vec3(0.2126, 0.7152, 0.0722));
        behind = mix(behind, vec3(grey), clamp(in_params.z * 0.5, 0.0, 1.0));
        // The frosted picture shows under the tint where the backdrop is faded in.
        float alpha = amount + fill.a * (1.0 - amount);
        vec3 rgb = alpha > 0.0 ? (behind * amount * (1.0 - fill.a) + fill.rgb * fill.a) / alpha : fill.rgb;
        fill = vec4(rgb, alpha);
    }
    if (border_width > 0.0 && kind < KIND_GRADIENT_H) {
        float inner = edge_coverage(d + border_width, softness);
        fill = mix(in_border, fill, inner);
    }
    color = vec4(fill.rgb, fill.a * coverage);
}
#endif
