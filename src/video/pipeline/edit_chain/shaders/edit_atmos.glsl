#version 450
#extension GL_EXT_samplerless_texture_functions : require
// "edit-atmos": the atmosphere estimate for dehazing: the colour of the texel with the largest
// dark channel (the smallest of its red, green and blue) of a small pyramid level, and that dark
// channel value, in one workgroup.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1, std430) buffer Atmosphere { vec4 light; } atmos;

shared vec4 best[64];

void main() {
    uint id = gl_LocalInvocationID.x;
    ivec2 size = textureSize(level, 0);
    vec4 mine = vec4(0.0);
    for (int i = int(id); i < size.x * size.y; i += 64) {
        vec3 c = texelFetch(level, ivec2(i % size.x, i / size.x), 0).rgb;
        float dark = min(c.r, min(c.g, c.b));
        if (dark > mine.w) mine = vec4(c, dark);
    }
    best[id] = mine;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1u) {
        if (id < stride && best[id + stride].w > best[id].w) best[id] = best[id + stride];
        barrier();
    }
    if (id == 0u) atmos.light = best[0].w > 0.0 ? best[0] : vec4(1.0, 1.0, 1.0, 1.0);
}
