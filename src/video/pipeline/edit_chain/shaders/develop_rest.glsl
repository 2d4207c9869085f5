#version 450
#extension GL_GOOGLE_include_directive : require
const bool DEVELOP_TOOLS = false;
#include "video/pipeline/edit_chain/shaders/edit_develop.glsl"
