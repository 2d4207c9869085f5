#version 450
// "mesh-warp": one eye of a flat picture synthesised from its depth map. A grid over the picture
// is displaced horizontally by the depth under each vertex and drawn with the picture on it;
// where the displaced surface folds, the nearer part wins through the depth test.
//
// Disparity: a point at depth d moves by eye_sign * strength / 2 * (d - convergence) of the eye's
// width, so the two eyes differ by strength * (d - convergence); points nearer than the
// convergence depth come out of the screen (the left eye's copy moves right, the right eye's left).
//
// Warp uniform (192 bytes): words 0-7 settings (strength, eye sign, neutralize value v,
// convergence, visualizer strength, its kind-5 copy, 4.0, kind-7 flag); 32 frame block (frame
// rect, depth rect (w, h, x, y each), sphere flag, sphere scale); 80 crossfade block (previous
// depth rect, progress); 112 the eye view transform (three rows of four); 160 the eye window
// (left inset, right inset, softness, 0, half shift, half its magnitude).
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

layout(std140, set = 0, binding = 0) uniform Warp {
    vec4 settings0;
    vec4 settings1;
    vec4 frame_rect;
    vec4 depth_rect;
    vec4 sphere;
    vec4 previous_depth_rect;
    vec4 crossfade;
    vec4 view[3];
    vec4 window0;
    vec4 window1;
} warp;

#ifdef NUVRA_ENTRY_vs_main
layout(set = 0, binding = 1) uniform texture2D post_depth;
layout(set = 0, binding = 2) uniform sampler depth_sampler;
layout(set = 0, binding = 6) uniform texture2D previous_depth;
layout(location = 0) in vec2 grid;
layout(location = 0) out vec2 uv;
layout(location = 1) out float eye_x;  // where the point lands across the eye, 0..1

void main() {
    float strength = warp.settings0.x;
    float eye_sign = warp.settings0.y;
    float convergence = warp.settings0.w;
    // The grid covers the depth map's part of the picture.
    vec2 at = warp.depth_rect.zw + warp.depth_rect.xy * grid;
    float d = textureLod(sampler2D(post_depth, depth_sampler), grid, 0.0).r;
    float progress = warp.crossfade.x;
    if (progress < 1.0) {
        vec2 before = (at - warp.previous_depth_rect.zw) / max(warp.previous_depth_rect.xy, vec2(1e-6));
        float old = textureLod(sampler2D(previous_depth, depth_sampler), clamp(before, 0.0, 1.0), 0.0).r;
        d = mix(old, d, clamp(progress, 0.0, 1.0));
    }
    vec3 viewed = vec3(dot(warp.view[0].xyz, vec3(at, 1.0)), dot(warp.view[1].xyz, vec3(at, 1.0)),
                       dot(warp.view[2].xyz, vec3(at, 1.0)));
    vec2 placed = viewed.xy / max(viewed.z, 1e-6);
    placed.x += eye_sign * strength * 0.5 * (d - convergence);
    uv = (at - warp.frame_rect.zw) / max(warp.frame_rect.xy, vec2(1e-6));
    eye_x = placed.x;
    gl_Position = vec4(placed * 2.0 - 1.0, 1.0 - clamp(d, 0.0, 1.0), 1.0);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 3) uniform texture2D picture;
layout(set = 0, binding = 4) uniform sampler picture_sampler;
layout(location = 0) in vec2 uv;
layout(location = 1) in float eye_x;
layout(location = 0) out vec4 color;

void main() {
    vec4 c = texture(sampler2D(picture, picture_sampler), uv);
    // The eye window: insets hide a strip at either edge (a floating window), softened.
    float x = eye_x;
    float left = warp.window0.x;
    float right = warp.window0.y;
    float soft = max(warp.window0.z, 1e-4);
    float keep = smoothstep(left, left + soft, x) * (1.0 - smoothstep(1.0 - right - soft, 1.0 - right, x));
    if (left <= 0.0 && right <= 0.0) keep = 1.0;
    color = vec4(c.rgb * keep, 1.0);
}
#endif
