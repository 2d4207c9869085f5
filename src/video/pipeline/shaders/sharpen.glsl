#version 450
#extension GL_EXT_samplerless_texture_functions : require
// "sharpen": contrast-adaptive sharpening of an eye. Each pixel moves away from the average of
// its four neighbours by `strength`, less where the neighbourhood already has strong contrast, so
// edges get crisper without halos. Values stay within the neighbourhood's range (never below 0,
// never above the presentation's headroom). A source of another size than the target (the whole
// picture sharpened into one eye) is read at the source pixel under each target pixel.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D target;
layout(std140, set = 0, binding = 2) uniform Sharpen { vec4 words; } params;  // strength, headroom, width, height

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(target);
    if (any(greaterThanEqual(p, size))) return;
    ivec2 source_size = textureSize(source, 0);
    ivec2 last = source_size - 1;
    ivec2 q = source_size == size ? p : min(ivec2((vec2(p) + 0.5) * vec2(source_size) / vec2(size)), last);
    vec4 c = texelFetch(source, q, 0);
    vec3 n = texelFetch(source, clamp(q + ivec2(0, -1), ivec2(0), last), 0).rgb;
    vec3 s = texelFetch(source, clamp(q + ivec2(0, 1), ivec2(0), last), 0).rgb;
    vec3 w = texelFetch(source, clamp(q + ivec2(-1, 0), ivec2(0), last), 0).rgb;
    vec3 e = texelFetch(source, clamp(q + ivec2(1, 0), ivec2(0), last), 0).rgb;
    vec3 lo = min(c.rgb, min(min(n, s), min(w, e)));
    vec3 hi = max(c.rgb, max(max(n, s), max(w, e)));
    vec3 range = hi - lo;
    vec3 adapt = clamp(1.0 - range / max(hi, vec3(1e-4)), 0.0, 1.0);
    float strength = clamp(params.words.x, 0.0, 1.0);
    vec3 detail = c.rgb - 0.25 * (n + s + w + e);
    vec3 sharpened = c.rgb + 1.5 * strength * adapt * detail;
    float ceiling = max(params.words.y, 1.0);
    imageStore(target, p, vec4(clamp(sharpened, lo, min(hi, vec3(ceiling))), c.a));
}
