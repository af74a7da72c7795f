// The PNG decoder on any bytes.
#include "fuzz/fuzz_support.h"
#include "render/picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decoded_image* image = decode_png_memory(data, size);
    if (!image) return 0;
    // Every pixel is there to be read (a 16-bit picture has none).
    if (image->pixels[0]) {
        const std::size_t bytes = static_cast<std::size_t>(image->width) * image->height * image->components;
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; i += 61) sum += image->pixels[0][i];
        if (bytes) sum += image->pixels[0][bytes - 1];
        if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads
    }
    free_picture(image);
    return 0;
}
