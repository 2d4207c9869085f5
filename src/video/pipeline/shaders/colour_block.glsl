// The colour-conversion block "yuv-color-xform" (2,576 bytes) as the input stages read it.
#ifndef NUVRA_VIDEO_PIPELINE_COLOUR_BLOCK
#define NUVRA_VIDEO_PIPELINE_COLOUR_BLOCK

#define COLOUR_BLOCK(SET, BINDING) \
    layout(std140, set = SET, binding = BINDING) uniform ColourBlock { \
        vec4 y_column; \
        vec4 cb_column; \
        vec4 cr_column; \
        vec4 offsets_scales; \
        vec4 gamut[3]; \
        uint transfer_id; \
        float peak_nits; \
        uint reserved0; \
        uint reserved1; \
        vec4 reshaping[153]; \
    } colour;

// The early input rotation: quarter turns, mirror, input flag, 0.
#define ROTATION_BLOCK(SET, BINDING) \
    layout(std140, set = SET, binding = BINDING) uniform RotationBlock { uvec4 words; } rotation;

// The source crop: scale x, scale y, offset x, offset y of the shown part of the stored picture.
#define CROP_BLOCK(SET, BINDING) \
    layout(std140, set = SET, binding = BINDING) uniform CropBlock { vec4 rect; } crop;

#endif
