#version 450
// Draws an RGBA picture that already lives on the GPU into the output: the picture fills the
// view-framing rectangle of the output, the rest stays as the target was.

#ifdef NUVRA_ENTRY_vs_main
#include "gpu/shaders/full_target.glsl"
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler picture_sampler;
layout(set = 0, binding = 2) uniform Framing {
    vec4 rect;  // the picture's place in the output: x, y, width, height as fractions
} framing;
layout(set = 0, binding = 3) uniform Filter {
    vec4 gain;  // rgb multiplied into the picture, a: its opacity
} filter_block;
layout(set = 0, binding = 4) uniform Output {
    vec4 size;  // output width, height in pixels
} output_block;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    vec2 local = (uv - framing.rect.xy) / framing.rect.zw;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) discard;
    vec4 texel = texture(sampler2D(picture, picture_sampler), local);
    color = vec4(texel.rgb * filter_block.gain.rgb, texel.a * filter_block.gain.a);
}
#endif
