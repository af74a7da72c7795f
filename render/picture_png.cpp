// PNG decoding with libpng: grey and palette pictures become RGB (a palette's
// transparency becomes alpha); samples that are not 8 bits after that are refused.
#include "render/picture.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "platform/os.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

constexpr int k_png_signature_size = 8;

// What a few bytes of file may make libpng take: no chunk it keeps past 8 MiB,
// no more than 128 of them, and no side longer than the JPEG format allows (the
// pixel count has its own cap). Only the header, palette, transparency and image
// data are read at all: text, colour profiles and the rest never change the
// pixels we use, and a text chunk's claimed length is allocated and cleared
// before a byte of it is read.
constexpr png_alloc_size_t k_png_chunk_max = 8u << 20;
constexpr png_uint_32 k_png_chunks_max = 128;
constexpr png_uint_32 k_png_side_max = 65535;

struct png_memory_reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t count)
{
    png_memory_reader* reader = static_cast<png_memory_reader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->at) png_error(png, "Read Error");
    std::memcpy(out, reader->data + reader->at, count);
    reader->at += count;
}

void png_debug_line(const char* kind, png_const_charp message)
{
    os_debug_output(kind);
    os_debug_output(message);
    os_debug_output("\n");
}

[[noreturn]] void png_report_error(png_structp png, png_const_charp message)
{
    png_debug_line("libpng error: ", message);
    png_longjmp(png, 1);
}

void png_report_warning(png_structp, png_const_charp message) { png_debug_line("libpng warning: ", message); }

png_voidp png_block_alloc(png_structp, png_alloc_size_t size) { return mem_alloc(size); }
void png_block_free(png_structp, png_voidp block) { mem_free(block); }

bool png_signature_ok(const unsigned char* bytes) { return png_sig_cmp(bytes, 0, k_png_signature_size) == 0; }

// Decodes what follows the signature, from the file or else from memory. The
// caller closes the file. Everything that a jump back from a libpng error could
// lose is volatile and released at the jump target.
decoded_image* png_decode_stream(std::FILE* file, png_memory_reader* memory)
{
    decoded_image* image = picture_new_record();
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_report_error, png_report_warning,
                                               nullptr, png_block_alloc, png_block_free);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop end_info = info ? png_create_info_struct(png) : nullptr;
    if (!end_info) {
        png_destroy_read_struct(&png, &info, &end_info);
        free_picture(image);
        return nullptr;
    }

    png_bytep volatile buffer = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        mem_free(rows);
        mem_free(buffer);
        png_destroy_read_struct(&png, &info, &end_info);
        free_picture(image);
        return nullptr;
    }

    if (file) png_init_io(png, file);
    else png_set_read_fn(png, memory, png_read_memory);
    png_set_sig_bytes(png, k_png_signature_size);
    png_set_chunk_malloc_max(png, k_png_chunk_max);
    png_set_chunk_cache_max(png, k_png_chunks_max);
    png_set_user_limits(png, k_png_side_max, k_png_side_max);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    if (static_cast<uint64_t>(width) * height > k_picture_max_pixels) png_longjmp(png, 1);

    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->components = png_get_channels(png, info);

    // 16-bit samples are kept as they are and so cannot be used. Their pixels are
    // not even read: the image would be up to twice the size, only to be thrown away.
    if (png_get_bit_depth(png, info) != 8) {
        log_error("found png that didnt have the correct data size 16bit");
        png_destroy_read_struct(&png, &info, &end_info);
        return image;
    }

    const std::size_t row_bytes = png_get_rowbytes(png, info);
    buffer = static_cast<png_bytep>(mem_alloc(row_bytes * height));
    rows = static_cast<png_bytepp>(mem_alloc(sizeof(png_bytep) * height));
    if (!buffer || !rows) png_longjmp(png, 1);
    for (png_uint_32 i = 0; i < height; ++i) rows[i] = buffer + i * row_bytes;
    png_read_image(png, rows);
    mem_free(rows);
    rows = nullptr;
    png_read_end(png, end_info);
    image->pixels[0] = buffer;
    png_destroy_read_struct(&png, &info, &end_info);
    return image;
}

}  // namespace

decoded_image* decode_png(std::FILE* file)
{
    unsigned char signature[k_png_signature_size];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || !png_signature_ok(signature)) {
        std::fclose(file);
        return nullptr;
    }
    decoded_image* image = nullptr;
    try {
        image = png_decode_stream(file, nullptr);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return image;
}

decoded_image* decode_png_memory(const unsigned char* data, std::size_t size)
{
    if (size < k_png_signature_size || !png_signature_ok(data)) return nullptr;
    png_memory_reader reader = {data, size, k_png_signature_size};
    return png_decode_stream(nullptr, &reader);
}
