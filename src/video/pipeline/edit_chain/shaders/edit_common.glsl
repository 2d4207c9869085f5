// Shared by the edit chain's passes: luminance, the perceptual scale the tone tools work on, the
// tone curve of the light tools, hue rotation and the colour spaces the masks compare in. The
// processor-side references of the tests follow these formulas term by term.
#ifndef NUVRA_EDIT_COMMON
#define NUVRA_EDIT_COMMON
#include "gpu/shaders/prelude.glsl"

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

float luma(vec3 c) { return dot(c, kLuma); }
// Linear light to the perceptual scale the tone tools and masks work on, and back.
float perceptual(float l) { return pow(max(l, 0.0), 1.0 / 2.2); }
float linear_of(float t) { return pow(max(t, 0.0), 2.2); }

// The light tools on a perceptual value: shadows and highlights lift or lower the lower and upper
// tones (weights 6.75 t (1 - t)^2 and 6.75 t^2 (1 - t), peaking at 1 a third from either end),
// whites and blacks the ends (t^3 and (1 - t)^3), contrast spreads the tones about 0.5.
float tone_value(float t, float shadows, float highlights, float contrast, float whites, float blacks) {
    float s = clamp(t, 0.0, 1.0);
    float t1 = t + 0.2 * (shadows * 6.75 * s * (1.0 - s) * (1.0 - s) + highlights * 6.75 * s * s * (1.0 - s));
    float s1 = clamp(t1, 0.0, 1.0);
    float t2 = t1 + 0.15 * (whites * s1 * s1 * s1 + blacks * (1.0 - s1) * (1.0 - s1) * (1.0 - s1));
    float t3 = 0.5 + (t2 - 0.5) * (1.0 + 0.5 * contrast);
    return max(t3, 0.0);
}

// The tone of a colour changed through its luminance, its hue and saturation kept.
vec3 apply_tone(vec3 c, float shadows, float highlights, float contrast, float whites, float blacks) {
    float l = luma(c);
    if (l <= 1e-6) return c;
    float t = tone_value(perceptual(l), shadows, highlights, contrast, whites, blacks);
    return c * (linear_of(t) / l);
}

// Saturation scaled about the luminance.
vec3 scale_saturation(vec3 c, float k) {
    float l = luma(c);
    return vec3(l) + (c - vec3(l)) * max(k, 0.0);
}

// HSV with the hue in degrees (0 to 360).
vec3 rgb_to_hsv(vec3 c) {
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float d = mx - mn;
    float h = 0.0;
    if (d > 0.0) {
        if (mx == c.r) h = mod((c.g - c.b) / d, 6.0);
        else if (mx == c.g) h = (c.b - c.r) / d + 2.0;
        else h = (c.r - c.g) / d + 4.0;
    }
    return vec3(60.0 * h, mx > 0.0 ? d / mx : 0.0, mx);
}

vec3 hsv_to_rgb(vec3 hsv) {
    float h = mod(hsv.x, 360.0) / 60.0;
    float c = hsv.z * hsv.y;
    float x = c * (1.0 - abs(mod(h, 2.0) - 1.0));
    vec3 rgb;
    if (h < 1.0) rgb = vec3(c, x, 0.0);
    else if (h < 2.0) rgb = vec3(x, c, 0.0);
    else if (h < 3.0) rgb = vec3(0.0, c, x);
    else if (h < 4.0) rgb = vec3(0.0, x, c);
    else if (h < 5.0) rgb = vec3(x, 0.0, c);
    else rgb = vec3(c, 0.0, x);
    return rgb + vec3(hsv.z - c);
}

vec3 rotate_hue(vec3 c, float degrees) {
    if (degrees == 0.0) return c;
    vec3 hsv = rgb_to_hsv(max(c, vec3(0.0)));
    return hsv_to_rgb(vec3(hsv.x + degrees, hsv.y, hsv.z));
}

// Linear BT.709 light to CIE L*a*b* (D65 white).
vec3 rgb_to_lab(vec3 c) {
    vec3 xyz = mat3(0.4124564, 0.2126729, 0.0193339, 0.3575761, 0.7151522, 0.1191920, 0.1804375, 0.0721750, 0.9503041) *
               max(c, vec3(0.0));
    xyz /= vec3(0.95047, 1.0, 1.08883);
    vec3 f;
    for (int i = 0; i < 3; ++i) f[i] = xyz[i] > 0.008856 ? pow(xyz[i], 1.0 / 3.0) : 7.787 * xyz[i] + 16.0 / 116.0;
    return vec3(116.0 * f.y - 16.0, 500.0 * (f.x - f.y), 200.0 * (f.y - f.z));
}

// A float uniform block read by byte offset: `words` holds vec4s.
#define WORD(block, byte) (block.words[(byte) / 16][((byte) / 4) % 4])

#endif
