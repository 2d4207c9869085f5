// The vertex stage of a fullscreen pass: one triangle over the target (draw three vertices),
// "uv" running 0..1 across it. Included by shaders whose "vs_main" is only that.
#ifdef NUVRA_ENTRY_vs_main
layout(location = 0) out vec2 uv;
void main() {
    uv = fullscreen_uv(gl_VertexIndex);
    gl_Position = fullscreen_position(uv);
}
#endif
