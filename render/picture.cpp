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

void free_picture(decoded_image* image)
{
    if (!image) return;
    for (unsigned char* plane : image->pixels) mem_free(plane);
    mem_free(image);
}
