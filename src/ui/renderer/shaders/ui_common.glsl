// What every UI pipeline shares: the quad corner of a vertex, the eye's depth shift, physical
// pixels to clip space, clip rects and the rounded-rect distance.

// Six vertices, two triangles: corner (0,0), (1,0), (0,1), (0,1), (1,0), (1,1) of the instance's rect.
vec2 quad_corner(int vertex_index) {
    const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    return corners[vertex_index];
}

// An element of depth d moves by d x factor x width / 2 pixels: right in the left eye (sign +1),
// left in the right eye (sign -1).
float eye_shift(float depth, vec4 eye) { return depth * eye.w * eye.x * 0.5 * eye.z; }

vec4 pixel_to_clip(vec2 pixel, vec2 target) { return vec4(pixel / target * 2.0 - 1.0, 0.0, 1.0); }

// True inside the clip (x0, y0, x1, y1), edges included.
bool inside_clip(vec2 pixel, vec4 clip) {
    return pixel.x >= clip.x && pixel.y >= clip.y && pixel.x <= clip.z && pixel.y <= clip.w;
}

// Signed distance to a rounded rect given by its centre, half size and corner radius.
float rounded_rect_distance(vec2 pixel, vec2 centre, vec2 half_size, float radius) {
    float r = clamp(radius, 0.0, min(half_size.x, half_size.y));
    vec2 q = abs(pixel - centre) - half_size + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// Coverage of an edge at signed distance d with an anti-aliased band `softness` pixels wide.
float edge_coverage(float d, float softness) { return clamp(0.5 - d / max(softness, 1e-3), 0.0, 1.0); }
