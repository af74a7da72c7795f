// Picture decoding: JPEG (libjpeg, with the Exif capture date through libexif) and
// PNG (libpng) into a decoded_image. Every decoder returns null for a picture it
// cannot use; none keeps state between calls, so the loader thread and the main
// thread may decode at the same time.
#pragma once

#include "render/decoded_image.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A header that claims more pixels than this is refused before any pixel memory
// is taken: a few bytes of file must not be able to claim gigabytes.
constexpr uint64_t k_picture_max_pixels = 100000000;

// An APP1 segment holds at most 65,533 bytes after its length.
constexpr int k_exif_segment_size = 65536;

// The scene's status word: decoding stops at the next row once it is non-zero.
typedef std::atomic<int32_t> picture_cancel;

// By extension, ignoring case: ".jpg" and ".jpeg" as JPEG, ".png" as PNG; anything
// else is null. `cancel` may be null.
decoded_image* load_picture(const char* path, const picture_cancel* cancel);

// A cancelled decode still returns its image, with the rows below the stop unset;
// the caller looks at the status and discards it.
decoded_image* decode_jpeg(const char* path, const picture_cancel* cancel);
decoded_image* decode_jpeg_memory(const unsigned char* data, std::size_t size, const picture_cancel* cancel);

// Takes over the open file (binary read mode) and always closes it. A PNG whose
// samples are not 8 bits after expansion (16-bit) gives an image without pixels.
decoded_image* decode_png(std::FILE* file);
decoded_image* decode_png_memory(const unsigned char* data, std::size_t size);

// The program's own pictures, decoded straight from the bytes it carries.
decoded_image* load_builtin_photo(const picture_cancel* cancel);
decoded_image* load_water_picture();

// Tests watch the JPEG row loop through this: it is called on the decoding
// thread with each row's number just before the cancel word is looked at for it.
// Null, as in the program, watches nothing.
typedef void (*picture_row_watcher)(int32_t row);
void picture_watch_rows(picture_row_watcher watcher);

// Turns the picture's first plane upright from the way Exif's orientation value
// (1 to 8) says it is stored: mirrored (2, 4), half a turn (3), a quarter turn
// one way or the other (6, 8) and the transposes (5, 7). False, with the picture
// as it was, when there is no memory for the turned copy.
bool orient_picture(decoded_image* image, int orientation);

// Where stored row `row` of a width x height picture goes in the upright one
// (Exif's orientation 1 to 8): the pixel index of its first pixel and the step,
// in pixels, from one of its pixels to the next.
struct orient_row {
    std::ptrdiff_t start;
    std::ptrdiff_t step;
};
orient_row orient_row_place(int orientation, int32_t width, int32_t height, int32_t row);
// Copies one stored row of `width` pixels of `bpp` bytes to its upright place.
void orient_row_copy(const unsigned char* row, int32_t width, int32_t bpp, unsigned char* pixels, orient_row place);

// Releases every pixel buffer and the record; null is ignored.
void free_picture(decoded_image* image);

// Allocates a zeroed record; throws std::bad_alloc when memory is out.
decoded_image* picture_new_record();
