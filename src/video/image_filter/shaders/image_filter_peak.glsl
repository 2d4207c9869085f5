#version 450
// "image-filter-peak-shader": measures the brightness of a high-dynamic-range picture for the
// filter's tone mapping. "measure" keeps the frame's brightest pixel and a histogram of brightness
// (2,048 bins over log2 nits from 1/128 to 16,384); "settle" turns them into the settled peak
// (the brightest 0.1 % excluded), eased over frames unless the measurement restarts, and clears
// the frame's figures.
//   state (8,224 bytes): 0 settled peak (nits), 1 frame maximum (float bits), 2 frames measured,
//   3-7 unused, 8-2055 the histogram.
//   params: white (nits), restart, ceiling (nits), measure workgroups.
#extension GL_EXT_samplerless_texture_functions : require

layout(std430, set = 0, binding = 1) buffer PeakState { float settled_peak_nits; uint words[]; } state;
layout(std140, set = 0, binding = 2) uniform PeakParams { float white_nits; uint restart; float ceiling_nits; uint groups; } params;

const int kBins = 2048;
const float kLowStop = -7.0;
const float kStops = 21.0;
const uint kFrameMax = 0u;     // words index of state word 1
const uint kFrames = 1u;       // state word 2
const uint kHistogram = 6u;    // state word 8

#ifdef NUVRA_ENTRY_measure
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D source;
shared uint local_max;
void main() {
    if (gl_LocalInvocationIndex == 0u) local_max = 0u;
    barrier();
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (all(lessThan(p, textureSize(source, 0)))) {
        vec3 c = texelFetch(source, p, 0).rgb;
        float nits = max(max(c.r, max(c.g, c.b)), 0.0) * params.white_nits;
        atomicMax(local_max, floatBitsToUint(nits));
        int bin = clamp(int((log2(max(nits, 1e-3)) - kLowStop) / kStops * float(kBins)), 0, kBins - 1);
        atomicAdd(state.words[kHistogram + uint(bin)], 1u);
    }
    barrier();
    if (gl_LocalInvocationIndex == 0u) atomicMax(state.words[kFrameMax], local_max);
}
#endif

#ifdef NUVRA_ENTRY_settle
layout(local_size_x = 1) in;
void main() {
    uint total = 0u;
    for (int i = 0; i < kBins; ++i) total += state.words[kHistogram + uint(i)];
    uint skip = total / 1000u;
    uint seen = 0u;
    float candidate = uintBitsToFloat(state.words[kFrameMax]);
    for (int i = kBins - 1; i >= 0; --i) {
        seen += state.words[kHistogram + uint(i)];
        if (seen > skip) {
            candidate = min(candidate, exp2(kLowStop + (float(i) + 1.0) / float(kBins) * kStops));
            break;
        }
    }
    candidate = clamp(candidate, params.white_nits, params.ceiling_nits);
    bool fresh = params.restart == 1u || state.words[kFrames] == 0u;
    state.settled_peak_nits = fresh ? candidate : mix(state.settled_peak_nits, candidate, 0.1);
    state.words[kFrames] += 1u;
    state.words[kFrameMax] = 0u;
    for (int i = 0; i < kBins; ++i) state.words[kHistogram + uint(i)] = 0u;
}
#endif
