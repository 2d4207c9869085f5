#version 450
// The program's logo on the start screen: the logo picture in its rectangle, faded in by the
// first opacity, with a soft glow that pulses once every four seconds.

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform Logo {
    vec4 size_centre;  // target width, height; centre x; glow centre y (pixels)
    vec4 rect;         // left, top, width, height of the logo (pixels)
    vec4 glow;         // glow radius (pixels), falloff, second opacity, first opacity
    vec4 motion;       // 0, spare, cycle phase, pulse
    vec4 tail;         // glow strength, drawn flag (bits), 0, 0
} logo;
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler picture_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    vec2 pixel = uv * logo.size_centre.xy;
    vec2 local = (pixel - logo.rect.xy) / logo.rect.zw;
    vec4 picture_color = vec4(0.0);
    if (all(greaterThanEqual(local, vec2(0.0))) && all(lessThanEqual(local, vec2(1.0))))
        picture_color = texture(sampler2D(picture, picture_sampler), local) * clamp(logo.glow.w, 0.0, 1.0);
    float distance_px = length(pixel - vec2(logo.size_centre.z, logo.size_centre.w));
    float glow = logo.motion.w * logo.tail.x * exp(logo.glow.y * distance_px / max(logo.glow.x, 1.0)) * 0.1;
    color = picture_color + vec4(vec3(glow), glow) * (1.0 - picture_color.a);
}
#endif
