// "edit-develop": the tonal, colour and local edits of the parameter block applied to one eye.
// The variant files put `const bool DEVELOP_TOOLS` in front: without the tools the pass applies
// the exposure and white-balance matrix, the stereo window and the output matrix only (all a block
// asks for when its develop-tools test is false); with them everything below. Order: detail
// (dehaze, clarity, texture, sharpen), the matrix, the light tools, the curve, vibrance and
// saturation, HSL, the colour grade, relight, vignette, grain, the local adjustments weighted by
// their mask layers, the depth tint, the stereo window, the output matrix.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(set = 0, binding = 0, std140) uniform Develop { vec4 words[322]; } dev;
#define F(byte) WORD(dev, byte)

#ifdef NUVRA_ENTRY_vs_develop
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(set = 0, binding = 3) uniform texture2D pyramid_level;
layout(set = 0, binding = 4) uniform texture2D guided_clarity;
layout(set = 0, binding = 5) uniform texture2D guided_texture;
layout(set = 0, binding = 6) uniform texture2D guided_haze;
layout(set = 0, binding = 7, std140) uniform Atmosphere { vec4 light; } atmos;
layout(set = 1, binding = 0) uniform texture2D curve_lut;
layout(set = 1, binding = 1) uniform sampler curve_sampler;
layout(set = 2, binding = 0) uniform texture2D eye_depth;
layout(set = 2, binding = 1) uniform texture2DArray brush_layers;
layout(set = 3, binding = 0) uniform texture2DArray mask_weights;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// Bilinear sample of an unfilterable guided-filter output (its coefficients a, b).
#define GUIDED_AT(tex, p, out_value)                                                              \
    {                                                                                             \
        ivec2 gn_ = textureSize(tex, 0);                                                          \
        vec2 gp_ = (p) * vec2(gn_) - 0.5;                                                         \
        ivec2 gi_ = ivec2(floor(gp_));                                                            \
        vec2 gf_ = gp_ - vec2(gi_);                                                               \
        ivec2 glo_ = clamp(gi_, ivec2(0), gn_ - 1), ghi_ = clamp(gi_ + 1, ivec2(0), gn_ - 1);     \
        vec4 ga_ = texelFetch(tex, ivec2(glo_.x, glo_.y), 0), gb_ = texelFetch(tex, ivec2(ghi_.x, glo_.y), 0); \
        vec4 gc_ = texelFetch(tex, ivec2(glo_.x, ghi_.y), 0), gd_ = texelFetch(tex, ivec2(ghi_.x, ghi_.y), 0); \
        out_value = mix(mix(ga_, gb_, gf_.x), mix(gc_, gd_, gf_.x), gf_.y);                       \
    }

// Dehaze against the atmosphere estimate, then local contrast at three scales: clarity over the
// coarse guided base, texture over the fine one, sharpening over the pyramid's blur.
vec3 apply_detail(vec3 c, float clarity, float texture_amount, float sharpen, float dehaze) {
    if (clarity == 0.0 && texture_amount == 0.0 && sharpen == 0.0 && dehaze == 0.0) return c;
    if (dehaze > 0.0) {
        vec4 g;
        GUIDED_AT(guided_haze, uv, g)
        float dark = g.x * min(c.r, min(c.g, c.b)) + g.y;
        vec3 a = max(atmos.light.rgb, vec3(1e-3));
        float t = clamp(1.0 - 0.95 * dehaze * dark / max(atmos.light.w, 1e-3), 0.1, 1.0);
        c = (c - a) / t + a;
    } else if (dehaze < 0.0) {
        c = mix(c, atmos.light.rgb, -dehaze * 0.3);
    }
    float l = luma(c);
    if (l <= 1e-6) return max(c, vec3(0.0));
    float t = perceptual(l), t2 = t;
    if (clarity != 0.0) {
        vec4 g;
        GUIDED_AT(guided_clarity, uv, g)
        t2 += 0.6 * clarity * (t - (g.x * t + g.y));
    }
    if (texture_amount != 0.0) {
        vec4 g;
        GUIDED_AT(guided_texture, uv, g)
        t2 += 0.8 * texture_amount * (t - (g.x * t + g.y));
    }
    if (sharpen != 0.0) t2 += sharpen * (t - perceptual(luma(texture(sampler2D(pyramid_level, linear_sampler), uv).rgb)));
    return c * (linear_of(t2) / l);
}

// The tone curve through its 256-texel table, read between texels by hand so that it matches the
// table exactly; above 1 the curve continues with slope 1.
vec3 apply_curve(vec3 c) {
    float l = luma(c);
    if (l <= 1e-6) return c;
    float t = perceptual(l);
    float u = clamp(t, 0.0, 1.0) * 255.0;
    int i = min(int(floor(u)), 254);
    float a = texelFetch(sampler2D(curve_lut, curve_sampler), ivec2(i, 0), 0).r;
    float b = texelFetch(sampler2D(curve_lut, curve_sampler), ivec2(i + 1, 0), 0).r;
    float mapped = mix(a, b, u - float(i));
    if (t > 1.0) mapped = t + texelFetch(sampler2D(curve_lut, curve_sampler), ivec2(255, 0), 0).r - 1.0;
    return c * (linear_of(mapped) / l);
}

vec3 apply_vibrance_saturation(vec3 c, float vibrance, float saturation) {
    if (vibrance == 0.0 && saturation == 0.0) return c;
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float s = mx > 0.0 ? (mx - mn) / mx : 0.0;
    return scale_saturation(c, 1.0 + saturation + vibrance * (1.0 - s));
}

// Eight hue bands centred at 0, 30, 60, 120, 180, 240, 270 and 300 degrees, each hue shared
// linearly between the two bands around it.
vec3 apply_hsl(vec3 c) {
    const float centres[9] = float[9](0.0, 30.0, 60.0, 120.0, 180.0, 240.0, 270.0, 300.0, 360.0);
    vec3 hsv = rgb_to_hsv(max(c, vec3(0.0)));
    int j = 0;
    while (j < 7 && hsv.x >= centres[j + 1]) ++j;
    float f = (hsv.x - centres[j]) / (centres[j + 1] - centres[j]);
    int k = (j + 1) % 8;
    float dh = mix(F(112 + 4 * j), F(112 + 4 * k), f);
    float ds = mix(F(144 + 4 * j), F(144 + 4 * k), f);
    float dl = mix(F(176 + 4 * j), F(176 + 4 * k), f);
    hsv.x += 30.0 * dh;
    hsv.y = clamp(hsv.y * (1.0 + ds), 0.0, 1.0);
    hsv.z *= max(1.0 + 0.5 * dl * hsv.y, 0.0);
    return hsv_to_rgb(hsv);
}

// Shadows, midtones, highlights and global: each zone's weight on the perceptual luminance
// ((1 - t)^2, 2 t (1 - t), t^2, 1) tints by its hue and saturation and brightens by its lum.
vec3 apply_grade(vec3 c) {
    float l = luma(c);
    float t = clamp(perceptual(l), 0.0, 1.0);
    float weights[4] = float[4]((1.0 - t) * (1.0 - t), 2.0 * t * (1.0 - t), t * t, 1.0);
    for (int z = 0; z < 4; ++z) {
        float hue = F(208 + 4 * z), sat = F(224 + 4 * z), lum = F(240 + 4 * z);
        if (sat != 0.0) {
            vec3 tint = hsv_to_rgb(vec3(hue, 1.0, 1.0));
            c += weights[z] * sat * 0.25 * l * (tint - vec3(luma(tint)));
        }
        if (lum != 0.0) c *= exp2(0.5 * weights[z] * lum);
    }
    return c;
}

vec3 apply_relight(vec3 c) {
    float lo = F(440), hi = F(444);
    if (hi <= lo) return c;
    float d = texture(sampler2D(eye_depth, linear_sampler), uv).r;
    float near = smoothstep(lo, hi, d);
    c *= exp2(F(432) * near + F(436) * (1.0 - near));
    vec3 warm_near = vec3(dot(vec3(F(448), F(452), F(456)), c), dot(vec3(F(464), F(468), F(472)), c),
                          dot(vec3(F(480), F(484), F(488)), c));
    vec3 warm_far = vec3(dot(vec3(F(496), F(500), F(504)), c), dot(vec3(F(512), F(516), F(520)), c),
                         dot(vec3(F(528), F(532), F(536)), c));
    return mix(warm_far, warm_near, near);
}

vec3 apply_vignette(vec3 c) {
    float intensity = F(256);
    if (intensity == 0.0) return c;
    float aspect = F(104);
    float d = length((uv - 0.5) * vec2(aspect, 1.0)) / length(vec2(aspect, 1.0) * 0.5);
    float inner = clamp(F(260), 0.0, 1.0);
    float outer = inner + max(F(264), 0.01) * (1.0 - inner) + 1e-3;
    return c * max(0.0, 1.0 + intensity * smoothstep(inner, outer, d));
}

float grain_hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

vec3 apply_grain(vec3 c) {
    float amount = F(272);
    if (amount <= 0.0) return c;
    float cell = max(F(276) * 4.0, 1.0);
    float n = grain_hash(floor(gl_FragCoord.xy / cell)) - 0.5;
    return c + vec3(amount * 0.2 * n * sqrt(max(luma(c), 0.0)));
}

vec3 local_adjust(vec3 c, int values) {
    vec3 r = vec3(dot(vec3(F(values), F(values + 4), F(values + 8)), c), dot(vec3(F(values + 16), F(values + 20), F(values + 24)), c),
                  dot(vec3(F(values + 32), F(values + 36), F(values + 40)), c));
    float sh = F(values + 48), hi = F(values + 52), co = F(values + 56), wh = F(values + 60), bl = F(values + 64);
    if (sh != 0.0 || hi != 0.0 || co != 0.0 || wh != 0.0 || bl != 0.0) r = apply_tone(r, sh, hi, co, wh, bl);
    r = apply_detail(r, F(values + 68), F(values + 72), F(values + 88), F(values + 76));
    r = scale_saturation(r, 1.0 + F(values + 80));
    return rotate_hue(r, 30.0 * F(values + 84));
}

vec3 apply_locals(vec3 c) {
    int layers = textureSize(mask_weights, 0).z;
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    for (int k = 0; k < 8; ++k) {
        int slot = 544 + 576 * k;
        if (F(slot + 572) <= 0.5) break;
        if (k >= layers) break;
        float w = texelFetch(mask_weights, ivec3(pixel, k), 0).r;
        if (w > 0.0) c = mix(c, local_adjust(c, slot + 480), w);
    }
    return c;
}

vec3 apply_depth_tint(vec3 c) {
    float amount = clamp(F(404), 0.0, 1.0), mixing = clamp(F(412), 0.0, 1.0);
    if (amount <= 0.0 && mixing <= 0.0) return c;
    float d = texture(sampler2D(eye_depth, linear_sampler), uv).r;
    float near = 1.0 - smoothstep(0.0, 0.05, abs(d - F(408)));
    c = mix(c, vec3(1.0, 0.25, 0.1) * max(luma(c), 0.2), amount * near);
    return mix(c, vec3(d), mixing);
}

vec3 apply_window(vec3 c) {
    float left = F(288), right = F(292), feather = F(296);
    float x = uv.x, k = 1.0;
    if (left > 0.0) k *= feather > 0.0 ? smoothstep(left - feather, left, x) : step(left, x);
    if (right > 0.0) k *= feather > 0.0 ? 1.0 - smoothstep(1.0 - right, 1.0 - right + feather, x) : step(x, 1.0 - right);
    return c * k;
}

void main() {
    vec3 c = texture(sampler2D(picture, linear_sampler), uv).rgb;
    if (DEVELOP_TOOLS) c = apply_detail(c, F(68), F(72), F(80), F(76));
    c = vec3(dot(vec3(F(0), F(4), F(8)), c), dot(vec3(F(16), F(20), F(24)), c), dot(vec3(F(32), F(36), F(40)), c));
    if (DEVELOP_TOOLS) {
        if (F(304) > 0.5) c = apply_tone(c, F(48), F(52), F(56), F(60), F(64));
        if (F(308) > 0.5) {
            c = apply_curve(c);
            c = apply_vibrance_saturation(c, F(96), F(100));
            if (F(108) > 0.5) c = apply_hsl(c);
            c = apply_grade(c);
        }
        c = apply_relight(c);
        c = apply_vignette(c);
        c = apply_grain(c);
        c = apply_locals(c);
        c = apply_depth_tint(c);
    }
    c = apply_window(c);
    c = mat3(vec3(F(352), F(356), F(360)), vec3(F(368), F(372), F(376)), vec3(F(384), F(388), F(392))) * c;
    color = vec4(max(c, vec3(0.0)), 1.0);
}
#endif
