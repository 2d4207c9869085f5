// The output stage shared by the five packing variants ("sbs", "tb", "anaglyph", "interleaved",
// "mono"): each draws the output target once and asks, per pixel, for an eye's light at a point
// of one output eye. Bindings of "output-bgl": 0 and 1 the left and right eye, 2 the sampler, 3
// the variant's uniform, 4 the subtitle layer, 5 its parameters, 6 the ambient backdrop.
//
// The variant uniform (288 bytes) as words (index = byte offset / 4): 0 stereo shift, 1 its inset;
// 2-5 the framing (picture width and height in the eye, offset x and y); 7 late rotation
// (quarter turns); 6 the flat view's zoom and 8-9 its pan; 10-17 the render loop's background block: its colour (sRGB-encoded), the
// intensity and vignette factors, the depth factor, the background code (0-4 a colour, 5 the
// blurred picture stretched from its edges, 6 the blurred picture covering the eye, 7 the
// blurred picture mirrored, 8 nothing shown: black) and the shadow factor; 18 the SDR white
// scale; 36-38 the edge block (feather across and down as fractions of the picture, style; 255
// no soft edge); 40-41 the view offset and scale; 42 the sub-modes; 44 onwards per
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

#include "gpu/shaders/fullscreen_vs.glsl"

#ifdef NUVRA_OUTPUT_FRAGMENT
layout(set = 0, binding = 0) uniform texture2D left_eye;
layout(set = 0, binding = 1) uniform texture2D right_eye;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(std140, set = 0, binding = 3) uniform Variant { vec4 v[18]; } variant;
layout(set = 0, binding = 4) uniform texture2DArray subtitles;
// shown, sideways shift (fraction of an output eye, right in the left eye), the second eye's layer
layout(std140, set = 0, binding = 5) uniform SubtitleParams { vec4 words; } subtitle_params;
layout(set = 0, binding = 6) uniform texture2D ambient;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

float word(int i) { return variant.v[i >> 2][i & 3]; }
uint uword(int i) { return floatBitsToUint(word(i)); }

// What shows around the picture inside an output eye; `at` is the point in picture coordinates
// (outside 0..1 there).
vec3 backdrop(vec2 local, vec2 at) {
    uint code = uword(16);
    if (code >= 8u) return vec3(0.0);
    vec3 base;
    if (code == 5u) {
        base = texture(sampler2D(ambient, linear_sampler), clamp(at, 0.0, 1.0)).rgb;
    } else if (code == 6u) {
        base = texture(sampler2D(ambient, linear_sampler), local).rgb;
    } else if (code == 7u) {
        vec2 mirrored = 1.0 - abs(1.0 - abs(at));  // reflected back into the picture at its edges
        base = texture(sampler2D(ambient, linear_sampler), clamp(mirrored, 0.0, 1.0)).rgb;
    } else {
        base = vec3(word(10), word(11), word(12));
    }
    vec3 light = srgb_to_linear(base);
    if (code >= 1u && code <= 7u) {
        light *= max(word(13), 0.0);
        float vignette = clamp(word(14), 0.0, 1.0);
        light *= 1.0 - vignette * smoothstep(0.35, 0.75, length(local - 0.5));
        vec2 outside = max(max(-at, at - 1.0), 0.0);
        float shadow = clamp(word(17), 0.0, 1.0);
        light *= 1.0 - shadow * (1.0 - smoothstep(0.0, 0.08, max(outside.x, outside.y)));
    }
    return light;
}

// How much of the picture shows at `at`: 1 inside, softened over the feather at its edges.
float picture_cover(vec2 at) {
    if (uword(38) == 255u) return 1.0;
    vec2 feather = max(vec2(word(36), word(37)), vec2(1e-6));
    vec2 edge = min(at, 1.0 - at);
    return clamp(smoothstep(0.0, feather.x, edge.x) * smoothstep(0.0, feather.y, edge.y), 0.0, 1.0);
}

// The light of eye `eye` (0 left, 1 right) at `local`, a point of one output eye (0..1 each way).
vec3 eye_light(int eye, vec2 local) {
    vec4 framing = vec4(word(2), word(3), word(4), word(5));
    // The flat view: the eye seen zoomed about its centre and moved by the pan.
    vec2 seen = (local - 0.5) / max(word(6), 1e-6) + 0.5 + vec2(word(8), word(9));
    vec2 at = (seen - framing.zw) / max(framing.xy, vec2(1e-6));
    vec3 light;
    float shift = word(0);
    float inset = word(1);
    at.x += (eye == 0 ? 0.5 : -0.5) * shift;
    if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0))) || at.x < inset || at.x > 1.0 - inset) {
        light = backdrop(local, at);
    } else {
        vec2 stored = unturn(at, uword(7), 0u);
        light = eye == 0 ? texture(sampler2D(left_eye, linear_sampler), stored).rgb
                         : texture(sampler2D(right_eye, linear_sampler), stored).rgb;
        float cover = picture_cover(at);
        if (cover < 1.0) light = mix(backdrop(local, at), light, cover);
    }
    if (subtitle_params.words.x > 0.5) {
        // The layer holds premultiplied colour; its eye's plane, moved sideways by the shift.
        float shift = eye == 0 ? subtitle_params.words.y : -subtitle_params.words.y;
        float layer = eye == 0 ? 0.0 : subtitle_params.words.w;
        vec4 text = texture(sampler2DArray(subtitles, linear_sampler), vec3(local - vec2(shift, 0.0), layer));
        light = light * (1.0 - text.a) + text.rgb;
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
