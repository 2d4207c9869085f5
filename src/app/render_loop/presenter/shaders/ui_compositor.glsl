#version 450
// Lays one eye's UI canvas over the output. The canvas holds premultiplied, display-encoded
// (sRGB) colour; a surface that carries light (extended linear sRGB) gets it linearised and
// scaled so that UI white sits at the display's SDR white.

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#if defined(NUVRA_ENTRY_fs_main) || defined(NUVRA_ENTRY_fs_main_light)
layout(set = 0, binding = 0) uniform Placement {
    vec4 rect;    // the canvas's place in the target: x, y, width, height as fractions
    vec4 params;  // x: opacity, y: eye (0 left, 1 right)
    vec4 spare;
} placement;
layout(set = 0, binding = 1) uniform texture2D canvas_left;
layout(set = 0, binding = 2) uniform texture2D canvas_right;
layout(set = 0, binding = 3) uniform sampler canvas_sampler;
layout(set = 0, binding = 4) uniform White {
    vec4 white;  // x: 1 / (the SDR white relative to 80 nits)
} white;
layout(set = 0, binding = 5) uniform texture2D backdrop;
layout(set = 0, binding = 6) uniform sampler backdrop_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

vec3 srgb_to_linear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

void main() {
    vec2 local = (uv - placement.rect.xy) / placement.rect.zw;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) discard;
    vec4 ui = placement.params.y < 0.5 ? texture(sampler2D(canvas_left, canvas_sampler), local)
                                       : texture(sampler2D(canvas_right, canvas_sampler), local);
    ui *= placement.params.x;
#ifdef NUVRA_ENTRY_fs_main_light
    vec3 straight = ui.a > 0.0 ? ui.rgb / ui.a : vec3(0.0);
    ui.rgb = srgb_to_linear(straight) * ui.a / max(white.white.x, 1e-6);
#endif
    color = ui;
}
#endif
