// The per-view block of the splat passes (496 bytes, std140) and the unpacking of one splat from
// the cloud texture: two texels per splat, row-major, the texture's width per row.
//   texel 0: position x, y, z (float bits), opacity | scale x << 16 (halves)
//   texel 1: scale y | scale z << 16 (halves), rotation w | x << 16, y | z << 16 (snorm16),
//            colour red, green, blue bytes from the low end
layout(set = 0, binding = 0, std140) uniform SplatViewBlock {
    mat4 view_proj;
    mat4 view;          // world to eye: rows right, up, forward
    vec2 viewport;      // pixels
    vec2 focal;         // pixels, y negated
    vec2 near_far;
    float eye_parallax;
    float near_limit;
    vec4 eye_position;
    vec4 reference_a;   // the left eye's position for the shared compute view
    vec4 reference_b;   // the right eye's
    uint drawn_count;
    uint harmonics_degree;
    uint row_width;
    uint probe;
    uint right_eye;
    uint pad0, pad1, pad2;
    float blur_scale, inverse_focus, blur_k, key_scale;
    float cue_a, cue_step, cue_b;
    uint pad3;
    vec2 reduction_variance;
    uvec2 pad4;
    int slice;
    uint has_region;
    uvec2 pad5;
    vec4 sub_rect;
    vec4 planes[10];
    uint compensate;    // 1: opacity compensation of the dilation
    float filter_value;
    float dilation;     // pixels squared added to the projected covariance
    uint pad6;
} u;

const uint kNoKey = 0xFFFFFFFFu;

struct SplatRecord {
    vec3 position;
    float opacity;
    vec3 scale;
    vec4 rotation;  // w, x, y, z
    vec3 colour;
};

ivec2 cloud_texel(uint index, int width) { return ivec2(int(index % uint(width)), int(index / uint(width))); }

SplatRecord unpack_splat(utexture2D cloud, uint i) {
    int width = textureSize(cloud, 0).x;
    uvec4 t0 = texelFetch(cloud, cloud_texel(2u * i, width), 0);
    uvec4 t1 = texelFetch(cloud, cloud_texel(2u * i + 1u, width), 0);
    SplatRecord s;
    s.position = uintBitsToFloat(t0.xyz);
    vec2 a = unpackHalf2x16(t0.w);
    vec2 b = unpackHalf2x16(t1.x);
    s.opacity = a.x;
    s.scale = vec3(a.y, b.x, b.y);
    vec2 r01 = unpackSnorm2x16(t1.y);
    vec2 r23 = unpackSnorm2x16(t1.z);
    vec4 q = vec4(r01, r23);
    float len = length(q);
    s.rotation = len > 1e-6 ? q / len : vec4(1, 0, 0, 0);
    s.colour = unpackUnorm4x8(t1.w).rgb;
    return s;
}

mat3 rotation_of(vec4 q) {
    float w = q.x, x = q.y, y = q.z, z = q.w;
    // Columns of the rotation matrix.
    return mat3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y),
                2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x),
                2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y));
}

// True when a sphere of `radius` around `p` is inside the view's culling volume (planes 0 to 5).
bool inside_view(vec3 p, float radius) {
    for (int k = 0; k <= 5; ++k) {
        vec4 plane = u.planes[k];
        if (dot(plane.xyz, p) + plane.w < -radius * length(plane.xyz)) return false;
    }
    return true;
}

// True when some part of the box may lie inside planes 0 to 5; an all-zero box holds nothing.
bool box_inside_view(vec3 lo, vec3 hi) {
    if (lo == vec3(0) && hi == vec3(0)) return false;
    for (int k = 0; k <= 5; ++k) {
        vec4 plane = u.planes[k];
        vec3 far_corner = mix(lo, hi, step(vec3(0), plane.xyz));
        if (dot(plane.xyz, far_corner) + plane.w < 0.0) return false;
    }
    return true;
}

float footprint_radius(SplatRecord s) { return 3.0 * max(max(abs(s.scale.x), abs(s.scale.y)), abs(s.scale.z)); }

float eye_depth(vec3 p) { return dot(vec3(u.view[0][2], u.view[1][2], u.view[2][2]), p) + u.view[3][2]; }
