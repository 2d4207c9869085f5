#version 450
#extension GL_EXT_samplerless_texture_functions : require
// "edit-pyramid": one pyramid level, each texel the mean of the 2 x 2 texels above it (edge
// texels repeated where the level above has an odd size).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D level;
layout(set = 0, binding = 2, std140) uniform Level { uvec4 words; } params;  // words.x: 1 for the first level

void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(level);
    if (at.x >= size.x || at.y >= size.y) return;
    ivec2 top = textureSize(source, 0) - 1;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) sum += texelFetch(source, min(2 * at + ivec2(i, j), top), 0);
    imageStore(level, at, vec4(sum.rgb / 4.0, 1.0));
}
