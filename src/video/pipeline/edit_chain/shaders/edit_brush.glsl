#version 450
// "edit-brush": brush layers. Each dab is a quad over its ellipse (4-vertex strip, one instance
// per dab); its coverage is the dab alpha inside hardness of the radius, falling off smoothly to
// the rim, and, for an auto-masked dab, scaled by how close the lab guide's colour there is to
// the colour at the dab's centre. A paint dab blends towards 1, an erase dab towards 0 (red
// only, source alpha over). "vs_fill" with "fs_lab" turns the picture guide into the lab guide;
// with "fs_seed" it copies an 8-bit seed raster into a layer.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(set = 0, binding = 0) uniform texture2D guide;
layout(set = 0, binding = 1) uniform sampler linear_sampler;

#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) in vec2 centre;
layout(location = 1) in vec2 radius;
layout(location = 2) in vec4 shape;  // hardness, alpha, erase, auto-mask
layout(location = 0) out vec2 local;
layout(location = 1) out vec2 at;
layout(location = 2) flat out vec4 dab_shape;
layout(location = 3) flat out vec2 dab_centre;
void main() {
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1)) * 2.0 - 1.0;
    local = corner;
    at = centre + corner * radius;
    dab_shape = shape;
    dab_centre = centre;
    gl_Position = vec4(at * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef NUVRA_ENTRY_fs_main
layout(location = 0) in vec2 local;
layout(location = 1) in vec2 at;
layout(location = 2) flat in vec4 dab_shape;
layout(location = 3) flat in vec2 dab_centre;
layout(location = 0) out vec4 color;
void main() {
    float r = length(local);
    if (r >= 1.0) discard;
    float hardness = dab_shape.x;
    float coverage = r <= hardness ? 1.0 : 1.0 - smoothstep(hardness, 1.0, r);
    float a = dab_shape.y * coverage;
    if (dab_shape.w > 0.5) {
        vec3 here = texture(sampler2D(guide, linear_sampler), at).rgb;
        vec3 there = texture(sampler2D(guide, linear_sampler), dab_centre).rgb;
        a *= 1.0 - smoothstep(10.0, 30.0, distance(here, there));
    }
    color = vec4(dab_shape.z > 0.5 ? 0.0 : 1.0, 0.0, 0.0, a);
}
#endif

#ifdef NUVRA_ENTRY_vs_fill
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif

#ifdef NUVRA_ENTRY_fs_lab
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(rgb_to_lab(texture(sampler2D(guide, linear_sampler), uv).rgb), 1.0); }
#endif

#ifdef NUVRA_ENTRY_fs_seed
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(texture(sampler2D(guide, linear_sampler), uv).r, 0.0, 0.0, 1.0); }
#endif
