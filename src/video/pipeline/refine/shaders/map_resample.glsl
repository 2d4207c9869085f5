#version 450
// "map-resample": the common library alone; its entry "resample" carries a stage's history
// texture over to a new map size.
#extension GL_GOOGLE_include_directive : require
#include "video/pipeline/refine/shaders/stage_common.glsl"
