// JPEG decoding with libjpeg, and the capture date from the Exif APP1 segment.
//
// A fatal library error jumps back into jpeg_decode_source, which owns nothing
// but the decompressor and the partly built image, so the way back is short and
// leaks nothing. Each decode has its own decompressor and context: the loader
// thread decodes while the main thread may decode the water picture.
#include "render/picture.h"

#include "diagnostics/memory.h"
#include "platform/os.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>

namespace {

struct jpeg_context {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    void (*standard_emit)(j_common_ptr, int);
    std::jmp_buf fail;
    char date[k_image_date_size];
    int orientation;         // Exif's 1 to 8: how the stored rows are turned; 1 as they are
    unsigned char* segment;  // k_exif_segment_size bytes from the permanent pool, on first use
    const picture_cancel* cancel;
    bool reading_rows;
};

jpeg_context* context_of(j_common_ptr cinfo) { return static_cast<jpeg_context*>(cinfo->client_data); }

void jpeg_output_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    os_debug_output(text);
    os_debug_output("\n");
}

[[noreturn]] void jpeg_fatal_error(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(context_of(cinfo)->fail, 1);
}

// The library pads a file that ends early with an end marker and decodes grey
// rows from it: what the file holds is shown, as a camera's card cut short would
// be, and only what the library cannot recover from is refused.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
    context_of(cinfo)->standard_emit(cinfo, level);
}

bool cancelled(const picture_cancel* cancel) { return cancel && cancel->load(std::memory_order_relaxed) != 0; }

std::atomic<picture_row_watcher> g_row_watcher{nullptr};

// A progressive or multi-scan picture is decoded whole inside
// jpeg_start_decompress, a second or more for a large one, before the first row
// is read; the library reports its progress there, and a cancel ends the decode.
// From the first row on, the row loop looks at the cancel word itself.
void jpeg_watch_cancel(j_common_ptr cinfo)
{
    jpeg_context* context = context_of(cinfo);
    if (!context->reading_rows && cancelled(context->cancel)) std::longjmp(context->fail, 1);
}

// libexif's blocks from our heap. It expects zeroed blocks, and needs the old
// size to grow one, so each block keeps its size in front of it.
constexpr std::size_t k_exif_block_header = 16;

void* exif_block_alloc(ExifLong size)
{
    unsigned char* block = static_cast<unsigned char*>(mem_alloc(k_exif_block_header + size));
    if (!block) return nullptr;
    std::memset(block, 0, k_exif_block_header + size);
    std::memcpy(block, &size, sizeof size);
    return block + k_exif_block_header;
}

void exif_block_free(void* pointer)
{
    if (pointer) mem_free(static_cast<unsigned char*>(pointer) - k_exif_block_header);
}

void* exif_block_realloc(void* pointer, ExifLong size)
{
    void* grown = exif_block_alloc(size);
    if (!grown || !pointer) return grown;
    ExifLong old_size;
    std::memcpy(&old_size, static_cast<unsigned char*>(pointer) - k_exif_block_header, sizeof old_size);
    std::memcpy(grown, pointer, old_size < size ? old_size : size);
    exif_block_free(pointer);
    return grown;
}

// The first of the five directories (IFD 0, IFD 1, Exif, GPS, Interoperability)
// that holds the tag, when its value is text.
ExifEntry* exif_ascii_entry(ExifData* data, ExifTag tag)
{
    ExifEntry* entry = exif_data_get_entry(data, tag);
    return entry && entry->format == EXIF_FORMAT_ASCII ? entry : nullptr;
}

void exif_read_date(jpeg_context* context, const unsigned char* bytes, unsigned int length)
{
    ExifMem* memory = exif_mem_new(exif_block_alloc, exif_block_realloc, exif_block_free);
    if (!memory) return;
    ExifData* data = exif_data_new_mem(memory);
    exif_mem_unref(memory);
    if (!data) return;
    exif_data_load_data(data, bytes, length);
    ExifEntry* entry = exif_ascii_entry(data, EXIF_TAG_DATE_TIME_ORIGINAL);
    if (!entry) entry = exif_ascii_entry(data, EXIF_TAG_DATE_TIME_DIGITIZED);
    if (entry && entry->data) {
        std::size_t n = 0;
        while (n < entry->size && n < k_image_date_size - 1 && entry->data[n]) ++n;
        std::memcpy(context->date, entry->data, n);
        context->date[n] = '\0';
    }
    // How a phone or camera held sideways stored the picture.
    ExifEntry* turn = exif_data_get_entry(data, EXIF_TAG_ORIENTATION);
    if (turn && turn->format == EXIF_FORMAT_SHORT && turn->components >= 1 && turn->data && turn->size >= 2) {
        const int value = exif_get_short(turn->data, exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8) context->orientation = value;
    }
    exif_data_unref(data);
}

// Copies `count` bytes of the segment from the data source; false when the
// source has nothing more (ours never suspend, so that is the end of the file).
bool jpeg_source_read(j_decompress_ptr cinfo, unsigned char* out, std::size_t count)
{
    jpeg_source_mgr* source = cinfo->src;
    while (count > 0) {
        if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(cinfo)) return false;
        std::size_t n = source->bytes_in_buffer < count ? source->bytes_in_buffer : count;
        if (out) {
            std::memcpy(out, source->next_input_byte, n);
            out += n;
        }
        source->next_input_byte += n;
        source->bytes_in_buffer -= n;
        count -= n;
    }
    return true;
}

// The APP1 processor. Reads the whole segment whatever it holds, so the library
// stays in step; a segment that is not Exif, or has no date, changes nothing.
boolean exif_date_marker(j_decompress_ptr cinfo)
{
    jpeg_context* context = context_of(reinterpret_cast<j_common_ptr>(cinfo));
    unsigned char length_bytes[2];
    if (!jpeg_source_read(cinfo, length_bytes, 2)) return TRUE;
    const unsigned int length = (length_bytes[0] << 8) | length_bytes[1];
    if (length <= 2) return TRUE;
    const unsigned int payload = length - 2;
    if (!context->segment)
        context->segment = static_cast<unsigned char*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, k_exif_segment_size));
    if (!jpeg_source_read(cinfo, context->segment, payload)) return TRUE;
    if (payload >= 5 && std::memcmp(context->segment, "Exif\0", 5) == 0) exif_read_date(context, context->segment, payload);
    return TRUE;
}

// One decode from a file or from memory (file null). Nothing in here may own a
// resource that the jump back from a fatal error would lose, except the two
// cleaned up at `fail`.
decoded_image* jpeg_decode_source(std::FILE* file, const unsigned char* data, std::size_t size,
                                  const picture_cancel* cancel)
{
    jpeg_decompress_struct cinfo;
    jpeg_context context;
    decoded_image* volatile image = nullptr;
    volatile bool out_of_memory = false;

    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&context.errors);
    context.errors.error_exit = jpeg_fatal_error;
    context.errors.output_message = jpeg_output_message;
    context.standard_emit = context.errors.emit_message;
    context.errors.emit_message = jpeg_emit_message;
    context.date[0] = '\0';
    context.orientation = 1;
    context.segment = nullptr;
    context.cancel = cancel;
    context.reading_rows = false;
    std::memset(&context.progress, 0, sizeof context.progress);
    context.progress.progress_monitor = jpeg_watch_cancel;
    cinfo.client_data = &context;

    if (setjmp(context.fail)) {
        jpeg_destroy_decompress(&cinfo);
        free_picture(image);
        if (out_of_memory) throw std::bad_alloc();
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &context;
    if (cancel) cinfo.progress = &context.progress;
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, exif_date_marker);
    if (file) jpeg_stdio_src(&cinfo, file);
    else jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > k_picture_max_pixels)
        std::longjmp(context.fail, 1);
    jpeg_start_decompress(&cinfo);

    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    decoded_image* record = static_cast<decoded_image*>(mem_alloc(sizeof(decoded_image)));
    if (!record) {
        out_of_memory = true;
        std::longjmp(context.fail, 1);
    }
    std::memset(record, 0, sizeof *record);
    image = record;
    std::memcpy(record->date, context.date, std::strlen(context.date) + 1);
    // Stored turned, the rows go straight to their upright places through one row
    // buffer: a turned copy of a large photo would need its memory twice over.
    const int orientation = context.orientation;
    const bool sideways = orientation >= 5;
    const int32_t stored_width = static_cast<int32_t>(cinfo.output_width);
    const int32_t stored_height = static_cast<int32_t>(cinfo.output_height);
    record->width = sideways ? stored_height : stored_width;
    record->height = sideways ? stored_width : stored_height;
    record->components = cinfo.output_components;
    unsigned char* pixels = static_cast<unsigned char*>(mem_alloc(row_bytes * cinfo.output_height));
    if (!pixels) {
        out_of_memory = true;
        std::longjmp(context.fail, 1);
    }
    record->pixels[0] = pixels;
    JSAMPROW turned_row = nullptr;
    if (orientation != 1)
        turned_row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(row_bytes), 1)[0];

    // Rows go straight into the picture; the status is looked at before each one.
    context.reading_rows = true;
    bool stopped = false;
    while (cinfo.output_scanline < cinfo.output_height) {
        if (const picture_row_watcher watch = g_row_watcher.load(std::memory_order_relaxed))
            watch(static_cast<int32_t>(cinfo.output_scanline));
        if (cancelled(cancel)) {
            stopped = true;
            break;
        }
        const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
        JSAMPROW row = turned_row ? turned_row : pixels + row_bytes * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) == 1 && turned_row)
            orient_row_copy(turned_row, stored_width, record->components, pixels,
                            orient_row_place(orientation, stored_width, stored_height, y));
    }
    if (stopped) jpeg_abort_decompress(&cinfo);
    else jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return record;
}

}  // namespace

void picture_watch_rows(picture_row_watcher watcher) { g_row_watcher.store(watcher); }

decoded_image* decode_jpeg(const char* path, const picture_cancel* cancel)
{
    std::FILE* file = os_open_regular_file_for_reading(path);
    if (!file) {
        std::fprintf(stderr, "can't open %s\n", path);
        return nullptr;
    }
    decoded_image* image = nullptr;
    try {
        image = jpeg_decode_source(file, nullptr, 0, cancel);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return image;
}

decoded_image* decode_jpeg_memory(const unsigned char* data, std::size_t size, const picture_cancel* cancel)
{
    return jpeg_decode_source(nullptr, data, size, cancel);
}
