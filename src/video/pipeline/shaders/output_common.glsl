// The output stage shared by the five packing variants ("sbs", "tb", "anaglyph", "interleaved",
// "mono"): each draws the output target once and asks, per pixel, for an eye's light at a point
// of one output eye. Bindings of "output-bgl": 0 and 1 the left and right eye, 2 the sampler, 3
// the variant's uniform, 4 the subtitle layer, 5 its parameters, 6 the ambient backdrop.
//
// The variant uniform (288 bytes) as words (index = byte offset / 4): 0 stereo shift, 1 its inset;
// 2-5 the framing (picture width and height in the eye, offset x and y); 7 late rotation
// (quarter turns); 10 backdrop kind (0 a colour, 1 the ambient blur) with its colour at 12-15;
// 18 the SDR white scale; 40-41 the view offset and scale; 42 the sub-modes; 44 onwards per
// variant: tb 44 the frame-packing gap; interleaved 44 the pattern (0 rows, 1 columns,
// 2 checkerboard); mono 44 the right-eye flag; anaglyph 44-55 and 56-67 the left and right colour
// matrices (three columns each: what input red, green and blue give to output red, green, blue
// and alpha) and 68 the flag that computes the optimised red-cyan form instead.
#extension GL_GOOGLE_include_directive : require
#include "gpu/shaders/prelude.glsl"

#if defined(NUVRA_ENTRY_fs_main_light)
const bool SURFACE_CARRIES_LIGHT = true;
#define NUVRA_OUTPUT_FRAGMENT
#elif defined(NUVRA_ENTRY_fs_main)
const bool SURFACE_CARRIES_LIGHT = false;
#define NUVRA_OUTPUT_FRAGMENT
#endif

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_OUTPUT_FRAGMENT
layout(set = 0, binding = 0) uniform texture2D left_eye;
layout(set = 0, binding = 1) uniform texture2D right_eye;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(std140, set = 0, binding = 3) uniform Variant { vec4 v[18]; } variant;
layout(set = 0, binding = 4) uniform texture2DArray subtitles;
layout(std140, set = 0, binding = 5) uniform SubtitleParams { vec4 words; } subtitle_params;  // shown, 0, 0, 0
layout(set = 0, binding = 6) uniform texture2D ambient;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

float word(int i) { return variant.v[i >> 2][i & 3]; }
uint uword(int i) { return floatBitsToUint(word(i)); }

// What shows around the picture inside an output eye.
vec3 backdrop(vec2 local) {
    if (uword(10) == 1u) return srgb_to_linear(texture(sampler2D(ambient, linear_sampler), local).rgb);
    return vec3(word(12), word(13), word(14));
}

// The light of eye `eye` (0 left, 1 right) at `local`, a point of one output eye (0..1 each way).
vec3 eye_light(int eye, vec2 local) {
    vec4 framing = vec4(word(2), word(3), word(4), word(5));
    vec2 at = (local - framing.zw) / max(framing.xy, vec2(1e-6));
    vec3 light;
    float shift = word(0);
    float inset = word(1);
    at.x += (eye == 0 ? 0.5 : -0.5) * shift;
    if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0))) || at.x < inset || at.x > 1.0 - inset) {
        light = backdrop(local);
    } else {
        vec2 stored = unturn(at, uword(7), 0u);
        light = eye == 0 ? texture(sampler2D(left_eye, linear_sampler), stored).rgb
                         : texture(sampler2D(right_eye, linear_sampler), stored).rgb;
    }
    if (subtitle_params.words.x > 0.5) {
        vec4 text = texture(sampler2DArray(subtitles, linear_sampler), vec3(local, 0.0));
        light = mix(light, text.rgb, text.a);
    }
    return light;
}

vec3 encoded(vec3 light) { return linear_to_srgb(clamp(light, 0.0, 1.0)); }

// The pixel written to the surface from display-encoded colour.
vec4 finish_encoded(vec3 c) {
    if (SURFACE_CARRIES_LIGHT) return vec4(srgb_to_linear(c) * word(18), 1.0);
    return vec4(c, 1.0);
}

// The pixel written to the surface from light.
vec4 finish(vec3 light) {
    if (SURFACE_CARRIES_LIGHT) return vec4(max(light, 0.0) * word(18), 1.0);
    return vec4(encoded(light), 1.0);
}

vec4 compose(vec2 p);

void main() {
    color = compose(uv);
}
#endif
