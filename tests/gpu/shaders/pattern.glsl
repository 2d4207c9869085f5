#version 450
// Test kernels over one storage buffer of `count` words.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform Params {
    uint count;
    uint seed;
} params;

layout(set = 0, binding = 1) buffer Results {
    uint values[];
} results;

#ifdef NUVRA_ENTRY_fill_pattern
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) results.values[i] = (i * 2654435761u) ^ params.seed;
}
#endif

#ifdef NUVRA_ENTRY_add_one
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) results.values[i] += 1u;
}
#endif

#ifdef NUVRA_ENTRY_square
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) results.values[i] *= results.values[i];
}
#endif
