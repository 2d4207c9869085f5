#include "input/image/jpeg_rows/jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

enum { kMessageBytes = 200, kBatchRows = 16 };

struct JpegShim {
    struct jpeg_decompress_struct decompress;
    struct jpeg_error_mgr errors;
    jmp_buf jump;
    char error_text[kMessageBytes];
    char warning_text[kMessageBytes];
    int ended_early; /* the data ran out (or reached a marker) before the picture's last row */
    int created;
    FILE* file;
};

static void jpeg_shim_error_exit(j_common_ptr common) {
    JpegShim* shim = (JpegShim*)common->client_data;
    common->err->format_message(common, shim->error_text);
    longjmp(shim->jump, 1);
}

static void jpeg_shim_output_message(j_common_ptr common) {
    JpegShim* shim = (JpegShim*)common->client_data;
    if (common->err->msg_code == JWRN_JPEG_EOF || common->err->msg_code == JWRN_HIT_MARKER) shim->ended_early = 1;
    if (shim->warning_text[0] == '\0') common->err->format_message(common, shim->warning_text);
}

static JpegShim* jpeg_shim_new(void) {
    JpegShim* shim = (JpegShim*)calloc(1, sizeof(JpegShim));
    if (!shim) return NULL;
    shim->decompress.err = jpeg_std_error(&shim->errors);
    shim->errors.error_exit = jpeg_shim_error_exit;
    shim->errors.output_message = jpeg_shim_output_message;
    shim->decompress.client_data = shim;
    return shim;
}

static void set_text(char* text, const char* message) {
    strncpy(text, message, kMessageBytes - 1);
    text[kMessageBytes - 1] = '\0';
}

/* Creates the decompressor on the given source and reads the header. 0, or -1. */
static int jpeg_shim_read_header(JpegShim* shim, const uint8_t* bytes, size_t length, uint32_t* width,
                                 uint32_t* height, int* colour_space) {
    if (setjmp(shim->jump)) return -1;
    jpeg_CreateDecompress(&shim->decompress, JPEG_LIB_VERSION, sizeof(struct jpeg_decompress_struct));
    shim->created = 1;
    if (bytes) jpeg_mem_src(&shim->decompress, bytes, (unsigned long)length);
    else jpeg_stdio_src(&shim->decompress, shim->file);
    jpeg_save_markers(&shim->decompress, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&shim->decompress, TRUE);
    *width = shim->decompress.image_width;
    *height = shim->decompress.image_height;
    *colour_space = (int)shim->decompress.jpeg_color_space;
    return 0;
}

JpegShim* jpeg_shim_open_memory(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height,
                                int* colour_space, int* failed) {
    *failed = 1;
    JpegShim* shim = jpeg_shim_new();
    if (!shim) return NULL;
    if ((uint64_t)length >= ((uint64_t)1 << 32)) {
        set_text(shim->error_text, "the file is larger than libjpeg reads from memory");
        return shim;
    }
    *failed = jpeg_shim_read_header(shim, bytes ? bytes : (const uint8_t*)"", length, width, height, colour_space) != 0;
    return shim;
}

JpegShim* jpeg_shim_open_file(const char* path, uint32_t* width, uint32_t* height, int* colour_space, int* failed) {
    *failed = 1;
    JpegShim* shim = jpeg_shim_new();
    if (!shim) return NULL;
    shim->file = fopen(path, "rbe");
    if (!shim->file) {
        set_text(shim->error_text, "the file could not be opened");
        return shim;
    }
    *failed = jpeg_shim_read_header(shim, NULL, 0, width, height, colour_space) != 0;
    return shim;
}

int jpeg_shim_start(JpegShim* shim, int want_cmyk) {
    if (setjmp(shim->jump)) return -1;
    shim->decompress.out_color_space = want_cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&shim->decompress);
    return 0;
}

/* Runs under the guarded call's jump point. */
static int jpeg_shim_read_rows(JpegShim* shim, uint8_t* base, int rows, size_t stride) {
    int done = 0;
    while (done < rows) {
        if (shim->decompress.output_scanline >= shim->decompress.output_height) break;
        JSAMPROW batch[kBatchRows];
        const int wanted = rows - done < kBatchRows ? rows - done : kBatchRows;
        for (int i = 0; i < wanted; ++i) batch[i] = base + stride * (size_t)(done + i);
        const JDIMENSION got = jpeg_read_scanlines(&shim->decompress, batch, (JDIMENSION)wanted);
        done += (int)got;
        if (got == 0) break;
    }
    return done;
}

int jpeg_shim_read_rows_guarded(JpegShim* shim, uint8_t* base, int rows, size_t stride) {
    if (setjmp(shim->jump)) return -1;
    return jpeg_shim_read_rows(shim, base, rows, stride);
}

int jpeg_shim_icc_profile(JpegShim* shim, uint8_t** data, unsigned int* length) {
    *data = NULL;
    *length = 0;
    if (setjmp(shim->jump)) return -1;
    JOCTET* profile = NULL;
    unsigned int size = 0;
    if (!jpeg_read_icc_profile(&shim->decompress, &profile, &size)) return 0;
    *data = profile;
    *length = size;
    return 0;
}

const char* jpeg_shim_error_message(const JpegShim* shim) {
    return shim->error_text;
}

int jpeg_shim_ended_early(const JpegShim* shim) { return shim->ended_early; }

const char* jpeg_shim_warning_message(const JpegShim* shim) {
    return shim->warning_text;
}

void jpeg_shim_free(JpegShim* shim) {
    if (!shim) return;
    if (shim->created) jpeg_destroy_decompress(&shim->decompress);
    if (shim->file) fclose(shim->file);
    free(shim);
}
