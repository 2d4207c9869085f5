// The prelude of the edge-width, edge-inset and line-correction stages: the structure tensor of
// the guide picture and what it says about straight lines (their strength, coherence and
// direction).
#ifndef NUVRA_REFINE_LINES
#define NUVRA_REFINE_LINES

// The tensor (gx^2, gy^2, gx gy, 1) of the guide's luma at p, from central differences.
vec4 line_tensor_at(texture2D guide, ivec2 p) {
    float gx = 0.5 * (luma_at(guide, p + ivec2(1, 0)) - luma_at(guide, p - ivec2(1, 0)));
    float gy = 0.5 * (luma_at(guide, p + ivec2(0, 1)) - luma_at(guide, p - ivec2(0, 1)));
    return vec4(gx * gx, gy * gy, gx * gy, 1.0);
}

// The eigenvalues (larger first) of a tensor (xx, yy, xy).
vec2 tensor_eigen(vec3 t) {
    float trace = t.x + t.y;
    float spread = sqrt((t.x - t.y) * (t.x - t.y) + 4.0 * t.z * t.z);
    return vec2(0.5 * (trace + spread), 0.5 * (trace - spread));
}

// 1 where the structure is one straight direction, 0 where it has none or every direction.
float tensor_coherence(vec3 t) {
    vec2 e = tensor_eigen(t);
    float sum = e.x + e.y;
    if (!(sum > 1e-8)) return 0.0;
    float c = (e.x - e.y) / sum;
    return c * c;
}

// How clearly a line is there: coherence times the gradient's strength scaled by `gain`.
float line_presence(vec3 t, float gain) { return tensor_coherence(t) * clamp(sqrt(max(t.x + t.y, 0.0)) * gain, 0.0, 1.0); }

// The unit direction along the line (across the strongest gradient).
vec2 line_direction(vec3 t) {
    vec2 e = tensor_eigen(t);
    // The eigenvector of the smaller eigenvalue.
    vec2 v = abs(t.z) > 1e-12 ? vec2(e.y - t.y, t.z) : (t.x <= t.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    float n = length(v);
    return n > 0.0 ? v / n : vec2(1.0, 0.0);
}

#endif
