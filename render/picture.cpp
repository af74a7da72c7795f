// Choosing a decoder for a picture, the built-in pictures, and the record's life.
#include "render/picture.h"

#include "diagnostics/memory.h"
#include "platform/os.h"
#include "resources/resources.h"

#include <cstring>

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

}  // namespace

decoded_image* load_picture(const char* path, const picture_cancel* cancel)
{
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
    std::memset(image, 0, sizeof *image);
    return image;
}

bool orient_picture(decoded_image* image, int orientation)
{
    if (!image || !image->pixels[0] || orientation < 2 || orientation > 8) return true;
    const int32_t w = image->width, h = image->height, bpp = image->components;
    const bool turned = orientation >= 5;
    const int32_t out_w = turned ? h : w, out_h = turned ? w : h;
    unsigned char* out = static_cast<unsigned char*>(
        mem_alloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(bpp)));
    if (!out) return false;
    const unsigned char* in = image->pixels[0];
    for (int32_t y = 0; y < out_h; ++y) {
        for (int32_t x = 0; x < out_w; ++x) {
            // Where the pixel now at (x, y) lies in the stored picture.
            int32_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(out + (static_cast<std::size_t>(y) * out_w + x) * bpp,
                        in + (static_cast<std::size_t>(sy) * w + sx) * bpp, static_cast<std::size_t>(bpp));
        }
    }
    mem_free(image->pixels[0]);
    image->pixels[0] = out;
    image->width = out_w;
    image->height = out_h;
    return true;
}

void free_picture(decoded_image* image)
{
    if (!image) return;
    for (unsigned char* plane : image->pixels) mem_free(plane);
    mem_free(image);
}
