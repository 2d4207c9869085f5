#version 450
// "edit-mask-weights": the mask of one local-adjustment slot (the instance index) at each pixel,
// from the slot's parts in the develop block: each part's value (inverted when asked) joins the
// parts before it by its combine mode (add: the larger, subtract: scaled by one minus the part,
// intersect: scaled by the part). Radial parts fall off from 1 - feather to their rim, linear
// parts from their first point to their second; luminance, colour and depth parts select a band
// with soft edges; brush parts read their brush layer.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(set = 0, binding = 0, std140) uniform Develop { vec4 words[322]; } dev;
#define F(byte) WORD(dev, byte)

#ifdef NUVRA_ENTRY_vs_weights
layout(location = 0) out vec2 uv;
layout(location = 1) flat out int slot;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    slot = gl_InstanceIndex;
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 1) uniform texture2D picture;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(set = 2, binding = 0) uniform texture2D eye_depth;
layout(set = 2, binding = 1) uniform texture2DArray brush_layers;
layout(location = 0) in vec2 uv;
layout(location = 1) flat in int slot;
layout(location = 0) out vec4 weight;

float band(float value, float lo, float hi, float soft) {
    return smoothstep(lo - soft, lo, value) * (1.0 - smoothstep(hi, hi + soft, value));
}

float part_value(int at, int kind) {
    float aspect = F(104);
    if (kind == 1) {
        vec2 d = (uv - vec2(F(at + 16), F(at + 20))) * vec2(aspect, 1.0);
        float cs = F(at + 32), sn = F(at + 36);
        vec2 local = vec2(d.x * cs + d.y * sn, -d.x * sn + d.y * cs) / vec2(F(at + 24), F(at + 28));
        float e = length(local), inner = 1.0 - F(at + 40);
        if (e <= inner) return 1.0;
        if (e >= 1.0) return 0.0;
        return 1.0 - smoothstep(inner, 1.0, e);
    }
    if (kind == 2) {
        vec2 from = vec2(F(at + 16), F(at + 20)), to = vec2(F(at + 24), F(at + 28));
        vec2 dir = (to - from) * vec2(aspect, 1.0);
        float t = dot((uv - from) * vec2(aspect, 1.0), dir) / max(dot(dir, dir), 1e-8);
        return 1.0 - smoothstep(0.0, 1.0, clamp(t, 0.0, 1.0));
    }
    if (kind == 3) {
        float t = perceptual(luma(texture(sampler2D(picture, linear_sampler), uv).rgb));
        return band(t, F(at + 16), F(at + 20), F(at + 24));
    }
    if (kind == 4) {
        vec3 lab = rgb_to_lab(texture(sampler2D(picture, linear_sampler), uv).rgb);
        int count = int(F(at + 28) + 0.5);
        float reach = max(F(at + 44) * 60.0, 1.0);
        const int starts[4] = int[4](16, 32, 48, 64);
        float v = 0.0;
        for (int i = 0; i < min(count, 4); ++i) {
            vec3 sample_lab = vec3(F(at + starts[i]), F(at + starts[i] + 4), F(at + starts[i] + 8));
            v = max(v, 1.0 - smoothstep(0.5 * reach, reach, distance(lab, sample_lab)));
        }
        return v;
    }
    if (kind == 5) {
        float d = texture(sampler2D(eye_depth, linear_sampler), uv).r;
        return band(d, F(at + 16), F(at + 20), F(at + 24));
    }
    if (kind == 6) {
        float layer = F(at + 16);
        if (layer < 0.0 || layer >= float(textureSize(brush_layers, 0).z)) return 0.0;
        return texture(sampler2DArray(brush_layers, linear_sampler), vec3(uv, layer)).r;
    }
    return 0.0;
}

void main() {
    int base = 544 + 576 * slot;
    float m = 0.0;
    for (int i = 0; i < 6; ++i) {
        int at = base + 80 * i;
        int kind = int(F(at) + 0.5);
        if (kind == 0) continue;
        float v = part_value(at, kind);
        if (F(at + 8) > 0.5) v = 1.0 - v;
        int combine = int(F(at + 4) + 0.5);
        if (combine == 0) m = max(m, v);
        else if (combine == 1) m *= 1.0 - v;
        else m *= v;
    }
    weight = vec4(m, 0.0, 0.0, 0.0);
}
#endif
