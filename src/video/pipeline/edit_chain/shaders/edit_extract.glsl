#version 450
// "edit-extract": one eye cut out of the source frame and brought into the edited picture's
// geometry. The warp mesh gives each vertex its displaced place (where it lands) and its plain
// place (the layer point whose content it carries); the fragment maps the layer point through the
// eye transform (rows A to D) to the eye's source picture, then into the frame through the eye's
// rectangle, decodes it to linear light and, for the second eye, matches its colour to the first.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(set = 0, binding = 0, std140) uniform Extract {
    vec4 row_a;         // a, b, c, d
    vec4 row_b_rect;    // tx, ty, then the eye's rectangle: size x, size y
    vec4 rect_flags;    // origin x, origin y, source-copy flag, transfer code
    vec4 yuv[3];        // the source matrix rows (applied to the sampled values)
    vec4 match[3];      // colour match of the second eye (identity for the first)
    vec4 match_offset;  // its offsets
    vec4 match_pair;    // its radial pair, the cropped aspect, 0
    vec4 region;        // the rendered part of the picture: scale x, y, offset x, y
    vec4 pass_through;
    vec4 row_c_scale;   // px, py, the source scale, 0
    vec4 row_d;         // k0, kx, ky, kxy
} ext;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 plain;
layout(location = 0) out vec2 layer;
void main() {
    layer = plain;
    gl_Position = vec4(position * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(set = 0, binding = 1) uniform texture2D source;
layout(set = 0, binding = 2) uniform sampler linear_sampler;
layout(location = 0) in vec2 layer;
layout(location = 0) out vec4 color;

void main() {
    vec2 p = ext.region.zw + ext.region.xy * layer;
    vec4 d = ext.row_d;
    float xs = p.x + d.x + d.y * p.x + d.z * p.y + d.w * p.x * p.y;
    float s = xs - 0.5, t = p.y - 0.5;
    float q = 1.0 + ext.row_c_scale.x * s + ext.row_c_scale.y * t;
    if (abs(q) < 1e-6) q = 1e-6;
    vec2 src = vec2((ext.row_b_rect.x + ext.row_a.x * s + ext.row_a.y * t) / q + 0.5,
                    (ext.row_b_rect.y + ext.row_a.z * s + ext.row_a.w * t) / q + 0.5);
    if (src.x < 0.0 || src.x > 1.0 || src.y < 0.0 || src.y > 1.0) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 tc = ext.rect_flags.xy + ext.row_b_rect.zw * src;
    vec4 raw = texture(sampler2D(source, linear_sampler), tc);
    vec3 coded = vec3(dot(ext.yuv[0], vec4(raw.rgb, 1.0)), dot(ext.yuv[1], vec4(raw.rgb, 1.0)), dot(ext.yuv[2], vec4(raw.rgb, 1.0)));
    vec3 light = decode_transfer(coded, uint(ext.rect_flags.w + 0.5));
    light = vec3(dot(ext.match[0].xyz, light), dot(ext.match[1].xyz, light), dot(ext.match[2].xyz, light)) + ext.match_offset.xyz;
    vec2 centred = (p - 0.5) * vec2(ext.match_pair.z, 1.0);
    float r2 = dot(centred, centred);
    light *= 1.0 + ext.match_pair.x * r2 + ext.match_pair.y * r2 * r2;
    color = vec4(light * ext.row_c_scale.z, 1.0);
}
#endif
