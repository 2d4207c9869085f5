#version 450
// "edit-overlay": the developed views composed into the outputs. One view ("fs_main"): the view
// with the depth tint of the flat-depth binding laid over it. A pair ("fs_pair", two targets):
// by the stereo view mode both outputs show the anaglyph of the pair (the style's matrices, or
// for style 4 a red from the left view's luminance and green and blue from the right view), the
// difference of the two views times the gain, or each its own view.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"
#include "gpu/shaders/fullscreen_vs.glsl"

layout(set = 0, binding = 0) uniform texture2D first_view;
layout(set = 0, binding = 1, std140) uniform Overlay {
    vec4 values;  // display headroom, overlay flag, 0, 0
    vec4 mode;    // view mode, difference gain, style 4 flag, 0
    vec4 left[3];
    vec4 right[3];
} ov;
layout(set = 0, binding = 2) uniform texture2D second_view;
layout(set = 1, binding = 0, std140) uniform FlatDepth {
    vec4 values;  // strength, two limits, eye sign
    vec4 region;
} fd;
layout(set = 1, binding = 1) uniform texture2D depth_map;
layout(set = 1, binding = 2) uniform sampler depth_sampler;

vec3 tinted(vec3 c, vec2 uv) {
    float strength = fd.values.x;
    if (strength <= 0.0) return c;
    float d = texture(sampler2D(depth_map, depth_sampler), fd.region.zw + fd.region.xy * uv).r;
    float inside = step(fd.values.y, d) * step(d, fd.values.z);
    return mix(c, vec3(0.1, 0.6, 1.0) * max(luma(c), 0.2), strength * inside * 0.5);
}

#ifdef NUVRA_ENTRY_fs_main
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
    vec3 c = texelFetch(first_view, ivec2(gl_FragCoord.xy), 0).rgb;
    color = vec4(tinted(c, uv), 1.0);
}
#endif

#ifdef NUVRA_ENTRY_fs_pair
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 left_color;
layout(location = 1) out vec4 right_color;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec3 l = texelFetch(first_view, at, 0).rgb, r = texelFetch(second_view, at, 0).rgb;
    int mode = int(ov.mode.x + 0.5);
    vec3 lo = l, ro = r;
    if (mode == 1) {
        vec3 a;
        if (ov.mode.z > 0.5) {
            a = vec3(pow(max(luma(l), 0.0), 0.9), r.g, r.b);
        } else {
            a = mat3(ov.left[0].xyz, ov.left[1].xyz, ov.left[2].xyz) * l + mat3(ov.right[0].xyz, ov.right[1].xyz, ov.right[2].xyz) * r;
        }
        lo = a, ro = a;
    } else if (mode != 0) {
        vec3 d = abs(l - r) * ov.mode.y;
        lo = d, ro = d;
    }
    left_color = vec4(tinted(lo, uv), 1.0);
    right_color = vec4(tinted(ro, uv), 1.0);
}
#endif
