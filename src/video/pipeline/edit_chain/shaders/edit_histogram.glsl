#version 450
// "edit-histogram": counts every step-th pixel of an edited view into 320 bins per channel (red,
// green, blue, luminance): up to the standard-range white 256 bins, above it 16 per doubling.
// The further counters: the samples counted, the samples of each channel above the white, and
// the luminance samples below one code value.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/edit_chain/shaders/edit_common.glsl"

layout(local_size_x = 256) in;
layout(set = 0, binding = 0) uniform texture2D view;
layout(set = 0, binding = 1, std140) uniform Params {
    uint width, height, step, base;
    float peak;
} params;
layout(set = 0, binding = 2, std430) buffer Counts { uint counts[]; } histogram;

uint bin_of(float v) {
    if (!(v > 0.0)) return 0u;
    if (v <= 1.0) return min(255u, uint(v * 255.0 + 0.5));
    return min(319u, uint(256.0 + 16.0 * log2(v)));
}

void main() {
    uint columns = (params.width + params.step - 1u) / params.step;
    uint rows = (params.height + params.step - 1u) / params.step;
    uint samples = columns * rows;
    uint stride = gl_NumWorkGroups.x * 256u;
    for (uint s = gl_GlobalInvocationID.x; s < samples; s += stride) {
        ivec2 at = ivec2((s % columns) * params.step, (s / columns) * params.step);
        vec3 c = texelFetch(view, at, 0).rgb;
        float values[4] = float[4](c.r, c.g, c.b, luma(c));
        for (uint ch = 0u; ch < 4u; ++ch) atomicAdd(histogram.counts[params.base + ch * 320u + bin_of(values[ch])], 1u);
        atomicAdd(histogram.counts[params.base + 1280u], 1u);
        for (uint ch = 0u; ch < 3u; ++ch)
            if (values[ch] > 1.0) atomicAdd(histogram.counts[params.base + 1281u + ch], 1u);
        if (values[3] < 1.0 / 255.0) atomicAdd(histogram.counts[params.base + 1284u], 1u);
    }
}
