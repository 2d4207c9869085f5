/* A thin guard layer over libjpeg(-turbo)'s decompressor: libjpeg reports errors by jumping out
 * of the library, which must never cross C++ frames, so every call that can fail runs behind a
 * jump point here and comes back as a return code, with libjpeg's formatted message kept in the
 * reader. A reader belongs to one thread at a time; readers share no state. After a -1 from any
 * guarded call the only valid call is jpeg_shim_free. */
#ifndef NUVRA_INPUT_IMAGE_JPEG_SHIM_H
#define NUVRA_INPUT_IMAGE_JPEG_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JpegShim JpegShim;

/* Open a reader over bytes in memory (which must outlive it) or over a file, and read the
 * header. `failed` is 0 when the header was read (width, height and libjpeg's colour space are
 * then set), else 1 with the reason in jpeg_shim_error_message. A reader comes back even on
 * failure so that its message can be read; null only when it cannot be allocated. Texts set
 * here: "the file is larger than libjpeg reads from memory" (4 GiB and more),
 * "the file could not be opened". */
JpegShim* jpeg_shim_open_memory(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height,
                                int* colour_space, int* failed);
JpegShim* jpeg_shim_open_file(const char* path, uint32_t* width, uint32_t* height, int* colour_space, int* failed);

/* Starts decompression with RGB output, or CMYK output when `want_cmyk`. 0, or -1. */
int jpeg_shim_start(JpegShim* shim, int want_cmyk);

/* Reads up to `rows` scan lines into rows `stride` bytes apart from `base`, stopping early at
 * the end of the picture (or when libjpeg hands back nothing more). The rows read, or -1. */
int jpeg_shim_read_rows_guarded(JpegShim* shim, uint8_t* base, int rows, size_t stride);

/* The ICC profile of the APP2 segments read with the header, or 0 with *data null. The caller
 * frees *data with free(). -1 when libjpeg failed. */
int jpeg_shim_icc_profile(JpegShim* shim, uint8_t** data, unsigned int* length);

const char* jpeg_shim_error_message(const JpegShim* shim);
/* 1 when the data ended before the picture did (libjpeg then makes up grey rows), else 0. */
int jpeg_shim_ended_early(const JpegShim* shim);

/* The first warning libjpeg emitted (later ones are dropped); empty when there was none. */
const char* jpeg_shim_warning_message(const JpegShim* shim);

/* Destroys the decompressor when it was created, closes the file when the reader opened one.
 * Null is allowed. */
void jpeg_shim_free(JpegShim* shim);

#ifdef __cplusplus
}
#endif

#endif
