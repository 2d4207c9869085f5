#version 450
// "anaglyph": both eyes over the whole output, combined into one colour picture for coloured
// glasses. The combination works on display-encoded colour, each eye clamped to 0..1 first: the
// left and right matrices of the preset, or the optimised red-cyan rule (which moves the right
// eye's colours away from the hues that red-cyan glasses separate badly).
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/shaders/output_common.glsl"
#ifdef NUVRA_OUTPUT_FRAGMENT
float lab_f(float t) { return t > 0.008856 ? pow(t, 1.0 / 3.0) : 7.787 * t + 0.1379; }
float lab_g(float t) { return t > 0.2069 ? t * t * t : (t - 0.1379) * 0.1284; }

vec3 optimised_red_cyan(vec3 l, vec3 r) {
    float yl = 0.2492 * l.r + 0.6419 * l.g + 0.1089 * l.b;
    float x = (0.4243 * r.r + 0.3105 * r.g + 0.1657 * r.b) / 0.9005;
    float y = 0.2492 * r.r + 0.6419 * r.g + 0.1089 * r.b;
    float z = (0.0265 * r.r + 0.1225 * r.g + 0.8614 * r.b) / 1.0104;
    float lightness = 116.0 * lab_f(y) - 16.0;
    float a = 500.0 * (lab_f(x) - lab_f(y));
    float b = 200.0 * (lab_f(y) - lab_f(z));
    float hue = degrees(atan(b, a));
    hue = mod(hue, 360.0);
    if (hue < 0.0) hue += 360.0;
    float chroma = length(vec2(a, b));
    float d1 = abs(hue - 41.6);
    float d2 = abs(hue - 221.6);
    float c2 = d1 <= 15.0 ? chroma * d1 / 15.0 : d2 <= 15.0 ? chroma * d2 / 15.0 : chroma;
    float a2, b2;
    if (hue >= 41.6 && hue <= 221.6) {
        float v = length(vec2(172.0, 125.0));
        float p = min(c2 * c2 / (2.0 * v), c2);
        float q = sqrt(max(c2 * c2 - p * p, 0.0));
        a2 = (125.0 * p - 172.0 * q) / v;
        b2 = (172.0 * p + 125.0 * q) / v;
    } else {
        a2 = c2 / 1.2365134;
        b2 = -0.7273 * c2 / 1.2365134;
    }
    if (d1 < 15.0) {
        float k = chroma > 50.0 ? 0.4 : chroma >= 40.0 ? (chroma - 40.0) * 0.4 / 10.0 : 0.0;
        lightness *= 1.0 - (15.0 - d1) * k / 15.0;
    }
    float fy = (lightness + 16.0) / 116.0;
    float xx = lab_g(fy + a2 / 500.0);
    float yy = lab_g(fy);
    float zz = lab_g(fy - b2 / 200.0);
    float green = clamp(0.6380073 * 0.7763 * zz + 5.604772 * 0.4041 * yy - 7.285485 * 0.2416 * xx, 0.0, 1.0);
    float blue = clamp(2.050285 * 0.7763 * zz + 0.4685036 * 0.4041 * yy - 3.232444 * 0.2416 * xx, 0.0, 1.0);
    float y_left = lab_g((116.0 * lab_f(yl) - 16.0 + 16.0) / 116.0);
    float red = min(max(0.1012 * y_left - 0.0118 * green - 0.0018 * blue, 0.0) / 0.0876, 1.0);
    return vec3(red, green, blue);
}

vec4 compose(vec2 p) {
    vec3 l = encoded(eye_light(0, p));
    vec3 r = encoded(eye_light(1, p));
    if (uword(68) == 1u) return finish_encoded(optimised_red_cyan(l, r));
    mat3 left = mat3(vec3(word(44), word(45), word(46)), vec3(word(48), word(49), word(50)),
                     vec3(word(52), word(53), word(54)));
    mat3 right = mat3(vec3(word(56), word(57), word(58)), vec3(word(60), word(61), word(62)),
                      vec3(word(64), word(65), word(66)));
    return finish_encoded(clamp(left * l + right * r, 0.0, 1.0));
}
#endif
