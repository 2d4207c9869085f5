#version 450
// "splat-sort": a counting sort of the visible splats over 1,048,576 depth bins. histogram counts
// the keys; scan_blocks makes each block of 256 counters an exclusive prefix and writes the
// block's total; scan_block_sums turns the 4,096 totals into inclusive sums with one workgroup;
// scan_offsets adds each block's base; draw_args writes the whole scene's instance count;
// slice_args clears the slice records (drawn only by the lens); scatter places each visible
// splat's index at its bin's next slot of the order.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 256) in;

layout(set = 0, binding = 0, std140) uniform SortParams {
    uint ready_count;
    uint bin_count;
    uint row_width;
    uint pad0;
} params;
layout(set = 0, binding = 1, std430) readonly buffer Keys { uint keys[]; };
layout(set = 0, binding = 2, std430) buffer Bins { uint bins[]; };
layout(set = 0, binding = 3, std430) buffer Order { uint order[]; };
layout(set = 0, binding = 4, std430) buffer BlockSums { uint block_sums[4096]; };
layout(set = 0, binding = 5, std430) buffer DrawArgs { uint draw_args[244]; };
layout(set = 0, binding = 6, std140) uniform Slicing { uvec4 slicing[14]; };
layout(set = 0, binding = 7, std430) readonly buffer DepthRange { uint range_bits[2]; };

const uint kNoKey = 0xFFFFFFFFu;

uint group_index() { return gl_WorkGroupID.y * params.row_width + gl_WorkGroupID.x; }
uint splat_index() { return group_index() * 256u + gl_LocalInvocationID.x; }

shared uint scratch[256];

// Exclusive prefix of the 256 values in `scratch`; returns the total.
uint exclusive_scan(uint value) {
    uint t = gl_LocalInvocationID.x;
    scratch[t] = value;
    barrier();
    for (uint offset = 1u; offset < 256u; offset <<= 1u) {
        uint add = t >= offset ? scratch[t - offset] : 0u;
        barrier();
        scratch[t] += add;
        barrier();
    }
    uint inclusive = scratch[t];
    uint total = scratch[255];
    barrier();
    scratch[t] = inclusive - value;
    return total;
}

#if defined(NUVRA_ENTRY_histogram)
void main() {
    uint i = splat_index();
    if (i >= params.ready_count) return;
    uint key = keys[i];
    if (key != kNoKey) atomicAdd(bins[key], 1u);
}
#elif defined(NUVRA_ENTRY_scan_blocks)
void main() {
    uint block = group_index();
    if (block >= 4096u) return;
    uint at = block * 256u + gl_LocalInvocationID.x;
    uint value = bins[at];
    uint total = exclusive_scan(value);
    bins[at] = scratch[gl_LocalInvocationID.x];
    if (gl_LocalInvocationID.x == 255u) block_sums[block] = total;
}
#elif defined(NUVRA_ENTRY_scan_block_sums)
void main() {
    uint t = gl_LocalInvocationID.x;
    uint local[16];
    uint running = 0u;
    for (uint k = 0u; k < 16u; ++k) {
        running += block_sums[t * 16u + k];
        local[k] = running;
    }
    exclusive_scan(running);
    uint base = scratch[t];
    for (uint k = 0u; k < 16u; ++k) block_sums[t * 16u + k] = base + local[k];
}
#elif defined(NUVRA_ENTRY_scan_offsets)
void main() {
    uint block = group_index();
    if (block == 0u || block >= 4096u) return;
    bins[block * 256u + gl_LocalInvocationID.x] += block_sums[block - 1u];
}
#elif defined(NUVRA_ENTRY_draw_args)
void main() {
    if (gl_LocalInvocationID.x != 0u) return;
    draw_args[0] = 4u;
    draw_args[1] = block_sums[4095];
    draw_args[2] = 0u;
    draw_args[3] = 0u;
}
#elif defined(NUVRA_ENTRY_slice_args)
void main() {
    uint record = gl_LocalInvocationID.x + 1u;
    if (record > 60u) return;
    draw_args[4u * record] = 4u;
    draw_args[4u * record + 1u] = 0u;
    draw_args[4u * record + 2u] = 0u;
    draw_args[4u * record + 3u] = 0u;
}
#elif defined(NUVRA_ENTRY_scatter)
void main() {
    uint i = splat_index();
    if (i >= params.ready_count) return;
    uint key = keys[i];
    if (key == kNoKey) return;
    order[atomicAdd(bins[key], 1u)] = i;
}
#endif
