// The JPEG decoder on any bytes, with the turn that Exif asks for.
#include "fuzz/fuzz_support.h"
#include "render/picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decoded_image* image = decode_jpeg_memory(data, size, nullptr);
    if (!image) return 0;
    if (image->date[k_image_date_size - 1] != 0) std::abort();
    // Every pixel is there to be read.
    const std::size_t bytes = static_cast<std::size_t>(image->width) * image->height * image->components;
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; i += 61) sum += image->pixels[0][i];
    if (bytes) sum += image->pixels[0][bytes - 1];
    orient_picture(image, 1 + static_cast<int>(sum % 8));
    free_picture(image);
    return 0;
}
