#version 450
// "splat-rasterize": every visible splat in sorted order (far to near) as a 4-vertex strip around
// its projected Gaussian, blended with premultiplied alpha. For an opening probe the channels
// carry instead (eye depth, loom penalty, 0) weighted by coverage, and the coverage itself.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "video/splat/render/shaders/splat_view.glsl"

#if defined(NUVRA_ENTRY_vs_main)
layout(set = 0, binding = 1) uniform utexture2D cloud;
layout(set = 0, binding = 2, std430) readonly buffer Order { uint order[]; };
layout(set = 0, binding = 3, std430) readonly buffer ColoursLeft { uint colours_left[]; };
layout(set = 0, binding = 5, std430) readonly buffer ColoursRight { uint colours_right[]; };

layout(location = 0) out vec2 offset_px;
layout(location = 1) out vec3 conic;
layout(location = 2) out vec4 colour;
layout(location = 3) out vec2 probe_values;

const vec2 kCorners[4] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void hide() {
    gl_Position = vec4(0, 0, 2, 1);  // outside the depth range: clipped
    offset_px = vec2(0);
    conic = vec3(0);
    colour = vec4(0);
    probe_values = vec2(0);
}

void main() {
    uint index = order[gl_InstanceIndex];
    SplatRecord s = unpack_splat(cloud, index);
    vec4 clip = u.view_proj * vec4(s.position, 1.0);
    vec3 pe = (u.view * vec4(s.position, 1.0)).xyz;
    if (!(clip.w > 0.0) || !(pe.z > u.near_far.x)) {
        hide();
        return;
    }
    clip.x += max(1.0 - u.near_limit * pe.z, 0.0) * u.eye_parallax;

    mat3 m = mat3(u.view) * rotation_of(s.rotation) * mat3(s.scale.x, 0, 0, 0, s.scale.y, 0, 0, 0, s.scale.z);
    float z2 = pe.z * pe.z;
    vec3 j0 = vec3(u.focal.x / pe.z, 0.0, -u.focal.x * pe.x / z2);
    vec3 j1 = vec3(0.0, u.focal.y / pe.z, -u.focal.y * pe.y / z2);
    vec3 t0 = transpose(m) * j0, t1 = transpose(m) * j1;
    float a = dot(t0, t0), b = dot(t0, t1), c = dot(t1, t1);
    float det_plain = a * c - b * b;
    a += u.dilation;
    c += u.dilation;
    float det = a * c - b * b;
    if (!(det > 0.0)) {
        hide();
        return;
    }
    float opacity = s.opacity;
    if (u.compensate == 1u) opacity *= sqrt(max(det_plain / det, 0.0));

    float mid = 0.5 * (a + c), disc = sqrt(max(0.25 * (a - c) * (a - c) + b * b, 0.0));
    float l1 = mid + disc, l2 = max(mid - disc, 0.0);
    vec2 e1 = abs(b) > 1e-12 ? normalize(vec2(b, l1 - a)) : (a >= c ? vec2(1, 0) : vec2(0, 1));
    vec2 e2 = vec2(-e1.y, e1.x);
    float r1 = min(3.0 * sqrt(l1), 2048.0), r2 = min(3.0 * sqrt(l2), 2048.0);
    vec2 corner = kCorners[gl_VertexIndex & 3];
    vec2 offset = corner.x * r1 * e1 + corner.y * r2 * e2;
    vec2 centre = vec2((clip.x / clip.w * 0.5 + 0.5) * u.viewport.x, (0.5 - clip.y / clip.w * 0.5) * u.viewport.y);
    vec2 at = centre + offset;
    gl_Position = vec4(at.x / u.viewport.x * 2.0 - 1.0, at.y / u.viewport.y * 2.0 - 1.0, 0.5, 1.0);
    offset_px = offset;
    conic = vec3(c, -b, a) / det;
    uint packed = u.right_eye == 1u ? colours_right[index] : colours_left[index];
    colour = vec4(unpackUnorm4x8(packed).rgb, opacity);
    probe_values = vec2(pe.z, min(4.0 * r1 / (3.0 * max(u.viewport.y, 1.0)), 4.0));
}
#elif defined(NUVRA_ENTRY_fs_main)
layout(location = 0) in vec2 offset_px;
layout(location = 1) in vec3 conic;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec2 probe_values;
layout(location = 0) out vec4 out_colour;

void main() {
    float power = -0.5 * (conic.x * offset_px.x * offset_px.x + conic.z * offset_px.y * offset_px.y) -
                  conic.y * offset_px.x * offset_px.y;
    if (power > 0.0) discard;
    float alpha = min(0.99, colour.a * exp(power));
    if (alpha < 1.0 / 255.0) discard;
    if (u.probe == 1u) out_colour = vec4(probe_values * alpha, 0.0, alpha);
    else out_colour = vec4(colour.rgb * alpha, alpha);
}
#endif
