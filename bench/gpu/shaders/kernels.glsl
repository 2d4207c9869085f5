#version 450
// Sixteen compute kernels that differ in a constant, so that each needs its own compile.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform Params {
    uint count;
    uint seed;
} params;

layout(set = 0, binding = 1) buffer Values {
    float values[];
} data;

#if defined(NUVRA_ENTRY_k0)
#define K 0
#elif defined(NUVRA_ENTRY_k1)
#define K 1
#elif defined(NUVRA_ENTRY_k2)
#define K 2
#elif defined(NUVRA_ENTRY_k3)
#define K 3
#elif defined(NUVRA_ENTRY_k4)
#define K 4
#elif defined(NUVRA_ENTRY_k5)
#define K 5
#elif defined(NUVRA_ENTRY_k6)
#define K 6
#elif defined(NUVRA_ENTRY_k7)
#define K 7
#elif defined(NUVRA_ENTRY_k8)
#define K 8
#elif defined(NUVRA_ENTRY_k9)
#define K 9
#elif defined(NUVRA_ENTRY_k10)
#define K 10
#elif defined(NUVRA_ENTRY_k11)
#define K 11
#elif defined(NUVRA_ENTRY_k12)
#define K 12
#elif defined(NUVRA_ENTRY_k13)
#define K 13
#elif defined(NUVRA_ENTRY_k14)
#define K 14
#else
#define K 15
#endif

float shape(float x) {
    for (int i = 0; i < 6 + K; ++i) x = sin(x * (1.0 + 0.01 * K)) + cos(x * 1.3 + float(params.seed));
    return x;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) data.values[i] = shape(data.values[i]) + float(K);
}
