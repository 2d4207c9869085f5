#version 450
// "splat-preprocess": the depth range of the visible splats, their sort keys and their colours
// for the shared compute view. One workgroup is one block of 256 splats, culled at once by its
// box. Keys run from far to near, so the sorted order draws back to front.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "video/splat/render/shaders/splat_view.glsl"

layout(local_size_x = 256) in;

layout(set = 0, binding = 1) uniform utexture2D cloud;
layout(set = 0, binding = 2, std430) buffer Keys { uint keys[]; };
layout(set = 0, binding = 3, std430) buffer DepthRange { uint range_bits[2]; };
layout(set = 0, binding = 4) uniform utexture2D harmonics;
layout(set = 0, binding = 5, std430) buffer ColoursLeft { uint colours_left[]; };
layout(set = 0, binding = 6, std430) readonly buffer BlockBounds { vec4 block_bounds[]; };
layout(set = 0, binding = 7, std430) buffer ColoursRight { uint colours_right[]; };

const uint kBins = 1048576u;
const float kC0 = 0.28209479177387814;

shared bool block_visible;

uint splat_index() {
    uint group = gl_WorkGroupID.y * u.row_width + gl_WorkGroupID.x;
    return group * 256u + gl_LocalInvocationID.x;
}

// Tested by the first invocation for the whole workgroup; every invocation must call it.
bool block_in_view() {
    uint group = gl_WorkGroupID.y * u.row_width + gl_WorkGroupID.x;
    if (gl_LocalInvocationID.x == 0u) {
        uint blocks = uint(block_bounds.length()) / 2u;
        block_visible = group < blocks ? box_inside_view(block_bounds[2u * group].xyz, block_bounds[2u * group + 1u].xyz) : true;
    }
    barrier();
    return block_visible;
}

// The splat's depth when it is drawn for this view, else a negative value.
float visible_depth(uint i, out SplatRecord s) {
    s = unpack_splat(cloud, i);
    if (!(s.opacity >= 1.0 / 255.0)) return -1.0;
    if (!inside_view(s.position, footprint_radius(s))) return -1.0;
    float z = eye_depth(s.position);
    return z > u.near_far.x ? z : -1.0;
}

uint pack_colour(vec3 rgb, float opacity) { return packUnorm4x8(vec4(clamp(rgb, 0.0, 1.0), clamp(opacity, 0.0, 1.0))); }

#if defined(NUVRA_ENTRY_reset_range)
void main() {
    if (gl_LocalInvocationID.x == 0u) {
        range_bits[0] = 0xFFFFFFFFu;
        range_bits[1] = 0u;
    }
}
#elif defined(NUVRA_ENTRY_range)
void main() {
    bool in_view = block_in_view();
    uint i = splat_index();
    if (!in_view || i >= u.drawn_count) return;
    SplatRecord s;
    float z = visible_depth(i, s);
    if (z <= 0.0) return;
    atomicMin(range_bits[0], floatBitsToUint(z));
    atomicMax(range_bits[1], floatBitsToUint(z));
}
#elif defined(NUVRA_ENTRY_main)
void main() {
    bool in_view = block_in_view();
    uint i = splat_index();
    if (i >= u.drawn_count) return;
    SplatRecord s;
    float z = in_view ? visible_depth(i, s) : -1.0;
    if (z <= 0.0) {
        keys[i] = kNoKey;
        return;
    }
    float near_z = uintBitsToFloat(range_bits[0]), far_z = uintBitsToFloat(range_bits[1]);
    float span = log(max(far_z, near_z * 1.0001)) - log(near_z);
    float t = clamp((log(z) - log(near_z)) / span, 0.0, 1.0);
    keys[i] = uint((1.0 - t) * float(kBins - 1u) + 0.5);
    uint packed = pack_colour(s.colour, s.opacity);
    colours_left[i] = packed;
    colours_right[i] = packed;
}
#elif defined(NUVRA_ENTRY_shade)
// The view-dependent colour of every visible splat for each eye, from its harmonic bands.
vec3 harmonic_colour(uint i, vec3 direction) {
    uint degree = u.harmonics_degree;
    uint run = (degree + 1u) * (degree + 1u);
    uint texels = (3u * run + 7u) / 8u;
    int width = textureSize(harmonics, 0).x;
    float c[48];
    for (uint t = 0u; t < texels; ++t) {
        uvec4 texel = texelFetch(harmonics, cloud_texel(texels * i + t, width), 0);
        for (uint k = 0u; k < 4u; ++k) {
            vec2 pair = unpackHalf2x16(texel[k]);
            uint at = 8u * t + 2u * k;
            if (at < 48u) c[at] = pair.x;
            if (at + 1u < 48u) c[at + 1u] = pair.y;
        }
    }
    float x = direction.x, y = direction.y, z = direction.z;
    float basis[16];
    basis[0] = kC0;
    basis[1] = -0.4886025119029199 * y;
    basis[2] = 0.4886025119029199 * z;
    basis[3] = -0.4886025119029199 * x;
    float xx = x * x, yy = y * y, zz = z * z;
    basis[4] = 1.0925484305920792 * x * y;
    basis[5] = -1.0925484305920792 * y * z;
    basis[6] = 0.31539156525252005 * (2.0 * zz - xx - yy);
    basis[7] = -1.0925484305920792 * x * z;
    basis[8] = 0.5462742152960396 * (xx - yy);
    basis[9] = -0.5900435899266435 * y * (3.0 * xx - yy);
    basis[10] = 2.890611442640554 * x * y * z;
    basis[11] = -0.4570457994644658 * y * (4.0 * zz - xx - yy);
    basis[12] = 0.3731763325901154 * z * (2.0 * zz - 3.0 * xx - 3.0 * yy);
    basis[13] = -0.4570457994644658 * x * (4.0 * zz - xx - yy);
    basis[14] = 1.445305721320277 * z * (xx - yy);
    basis[15] = -0.5900435899266435 * x * (xx - 3.0 * yy);
    vec3 colour = vec3(0.5);
    for (uint k = 0u; k < run; ++k) colour += basis[k] * vec3(c[k], c[run + k], c[2u * run + k]);
    return colour;
}

void main() {
    uint i = splat_index();
    if (i >= u.drawn_count || keys[i] == kNoKey) return;
    SplatRecord s = unpack_splat(cloud, i);
    vec3 to_left = s.position - u.reference_a.xyz, to_right = s.position - u.reference_b.xyz;
    colours_left[i] = pack_colour(harmonic_colour(i, normalize(to_left)), s.opacity);
    colours_right[i] = pack_colour(harmonic_colour(i, normalize(to_right)), s.opacity);
}
#endif
