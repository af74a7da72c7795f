// Choosing a decoder for a picture, the built-in pictures, and the record's life.
#include "render/picture.h"

#include "diagnostics/memory.h"
#include "platform/os.h"
#include "resources/resources.h"

#include <cstring>

namespace {

// Sends a picture path or built-in bytes to the JPEG or PNG decoder, and holds the arithmetic that
// turns stored rows upright. orient_row_place works out where a row lands and orient_row_copy
// writes it there. orient_picture runs the pair over a finished picture, while the JPEG decoder
// calls them row by row as it reads.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // The loop ends at the shorter text's terminator, so a mere prefix fails here: ".jpe" against
    // ".jpeg" compares 0 with 'g'.
    return *a == *b;
}

}  // namespace

decoded_image* load_picture(const char* path, const picture_cancel* cancel)
{
    // The last dot of the whole path counts, even one in a folder name: "a.b/photo" gives
    // ".b/photo", which matches no decoder.
    const char* extension = std::strrchr(path, '.');
    if (!extension) return nullptr;
    if (equal_ignoring_case(extension, ".jpeg") || equal_ignoring_case(extension, ".jpg"))
        return decode_jpeg(path, cancel);
    if (equal_ignoring_case(extension, ".png")) {
        std::FILE* file = os_open_regular_file_for_reading(path);
        return file ? decode_png(file) : nullptr;
    }
    return nullptr;
}

// Straight from memory: a temporary file would overwrite a file of the user's,
// fail in a read-only folder and race with a second copy of the program.
decoded_image* load_builtin_photo(const picture_cancel* cancel)
{
    return decode_jpeg_memory(builtin_picture, builtin_picture_size, cancel);
}

decoded_image* load_water_picture() { return decode_png_memory(water_picture, water_picture_size); }

decoded_image* picture_new_record()
{
    decoded_image* image = static_cast<decoded_image*>(mem_alloc_or_throw(sizeof(decoded_image)));
    // Null plane pointers let free_picture take a record whose decode failed before any pixels
    // were attached.
    std::memset(image, 0, sizeof *image);
    return image;
}

orient_row orient_row_place(int orientation, int32_t width, int32_t height, int32_t row)
{
    const std::ptrdiff_t w = width, h = height, y = row;
    // From 5 on, the upright picture is h pixels wide, so a stored row runs down or up a column in
    // steps of h. With orientation 6 and a 3 x 2 picture, row 0 starts at 1 and fills 1, 3, 5, the
    // right-hand column.
    switch (orientation) {
    case 2: return {y * w + w - 1, -1};
    case 3: return {(h - 1 - y) * w + w - 1, -1};
    case 4: return {(h - 1 - y) * w, 1};
    case 5: return {y, h};
    case 6: return {h - 1 - y, h};
    case 7: return {(w - 1) * h + h - 1 - y, -h};
    case 8: return {(w - 1) * h + y, -h};
    default: return {y * w, 1};
    }
}

void orient_row_copy(const unsigned char* row, int32_t width, int32_t bpp, unsigned char* pixels, orient_row place)
{
    unsigned char* d = pixels + place.start * bpp;
    const std::ptrdiff_t step = place.step * bpp;
    for (int32_t x = 0; x < width; ++x, row += bpp, d += step) std::memcpy(d, row, static_cast<std::size_t>(bpp));
}

bool orient_picture(decoded_image* image, int orientation)
{
    // Nothing to turn counts as success; false is kept for a failed allocation.
    if (!image || !image->pixels[0] || orientation < 2 || orientation > 8) return true;
    const int32_t w = image->width, h = image->height, bpp = image->components;
    unsigned char* out = static_cast<unsigned char*>(
        mem_alloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(bpp)));
    if (!out) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp);
    for (int32_t y = 0; y < h; ++y)
        orient_row_copy(image->pixels[0] + y * row_bytes, w, bpp, out, orient_row_place(orientation, w, h, y));
    mem_free(image->pixels[0]);
    image->pixels[0] = out;
    // The rows were placed for a width of h, so the recorded sides must swap to match.
    if (orientation >= 5) {
        image->width = h;
        image->height = w;
    }
    return true;
}

void free_picture(decoded_image* image)
{
    if (!image) return;
    for (unsigned char* plane : image->pixels) mem_free(plane);
    mem_free(image);
}
