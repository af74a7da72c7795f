// Picture fixtures made at run time: JPEGs with libjpeg, PNGs with libpng, and
// Exif blocks written byte by byte so that broken ones can be made too.
#pragma once

#include "render/picture.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace picture_fixture {

namespace fs = std::filesystem;

typedef std::vector<unsigned char> bytes;

// Frees a picture through free_picture rather than delete. unique_ptr skips the call when it holds
// null, so an empty image_ptr is fine.
struct image_deleter {
    void operator()(decoded_image* image) const { free_picture(image); }
};
typedef std::unique_ptr<decoded_image, image_deleter> image_ptr;

// ---------------------------------------------------------------------------
// JPEG fixtures

struct jpeg_setup {
    int width = 16;
    int height = 16;
    J_COLOR_SPACE space = JCS_RGB;
    // Has to agree with space, since libjpeg checks the pair: 3 for JCS_RGB, 1 for JCS_GRAYSCALE.
    int components = 3;
    std::vector<bytes> app1;  // written in order after the frame header
    bool progressive = false;
};

// A diagonal colour ramp, so rows and columns each have their own values.
inline unsigned char ramp(int x, int y, int c) { return static_cast<unsigned char>((x * 7 + y * 3 + c * 80) & 0xFF); }

// JPEG is lossy even at quality 95, so a decode comes only near what sample returned. Compare
// decoded rows with reference_decode, not with sample itself.
inline bytes make_jpeg(const jpeg_setup& setup, unsigned char (*sample)(int, int, int) = ramp)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // Set before jpeg_create_compress, which can already report errors. The standard handler exits
    // the process on a fatal error, so a setup that libjpeg refuses never returns to the caller.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Null and zero make libjpeg allocate the buffer itself and grow it as needed.
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = setup.width;
    cinfo.image_height = setup.height;
    cinfo.input_components = setup.components;
    cinfo.in_color_space = setup.space;
    // Reads in_color_space, so that must be set by now, and resets the other parameters, so
    // quality and progression must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (setup.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    for (const bytes& segment : setup.app1)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, segment.data(), static_cast<unsigned int>(segment.size()));
    bytes row(setup.width * setup.components);
    // jpeg_write_scanlines advances next_scanline, which therefore serves as both loop counter and
    // y.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < setup.width; ++x)
            for (int c = 0; c < setup.components; ++c)
                row[x * setup.components + c] = sample(x, cinfo.next_scanline, c);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    // Flushes the last bytes and only then stores the final out and out_size, so the copy below
    // has to wait for it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bytes result(out, out + out_size);
    // The buffer came from malloc and jpeg_destroy_compress leaves it alone; it is the caller's to
    // free.
    std::free(out);
    return result;
}

// The plain library decode, as the reference for our rows.
inline bytes reference_decode(const bytes& jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // output_width and output_components are settled only once decompression has started, so the
    // buffer is sized after this. Rows are packed top to bottom with no padding.
    jpeg_start_decompress(&cinfo);
    const std::size_t row_bytes = cinfo.output_width * cinfo.output_components;
    bytes pixels(row_bytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pixels[row_bytes * cinfo.output_scanline];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// ---------------------------------------------------------------------------
// Exif segments: "Exif\0\0", then a little-endian TIFF block with IFD 0 and an
// Exif directory.

struct exif_tag {
    bool in_ifd0;
    uint16_t tag;
    uint16_t format;  // 2 ASCII, 3 SHORT (little-endian, at most two), 7 undefined
    // Raw bytes. A SHORT of 6 is the two bytes 06 00; ASCII text goes without its terminating
    // zero, which make_exif adds.
    std::string value;
};

// Overwrites two bytes, low byte first: 0x8769 becomes 69 87. The vector must already reach at +
// 2.
inline void put16(bytes& b, std::size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
inline void put32(bytes& b, std::size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Lays out the TIFF header, IFD 0, the Exif directory, then the values. Offsets count from the
// TIFF header, not from the segment's start. Entries keep the order of tags, unsorted, and
// duplicates stay, so a test decides both.
inline bytes make_exif(const std::vector<exif_tag>& tags)
{
    std::vector<const exif_tag*> ifd0, exif;
    for (const exif_tag& t : tags) (t.in_ifd0 ? ifd0 : exif).push_back(&t);
    const std::size_t ifd0_at = 8;
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link; the extra entry is the
    // pointer to the Exif directory. With one tag in each, exif_at is 8 + 2 + 24 + 4 = 38 and
    // data_at is 38 + 2 + 12 + 4 = 56.
    const std::size_t exif_at = ifd0_at + 2 + 12 * (ifd0.size() + 1) + 4;
    std::size_t data_at = exif_at + 2 + 12 * exif.size() + 4;
    bytes tiff(data_at);
    tiff[0] = 'I';
    tiff[1] = 'I';
    put16(tiff, 2, 42);
    put32(tiff, 4, static_cast<uint32_t>(ifd0_at));
    // Captures data_at by reference, so the second directory's values land after the first's.
    // Appending may move tiff's storage, which is why everything here goes by offset.
    auto write_ifd = [&](std::size_t at, const std::vector<const exif_tag*>& list, bool with_pointer) {
        put16(tiff, at, static_cast<uint32_t>(list.size() + (with_pointer ? 1 : 0)));
        std::size_t entry = at + 2;
        for (const exif_tag* t : list) {
            if (t->format == 3) {  // SHORTs: two bytes each, held in the entry itself
                put16(tiff, entry, t->tag);
                put16(tiff, entry + 2, t->format);
                put32(tiff, entry + 4, static_cast<uint32_t>(t->value.size() / 2));
                for (std::size_t i = 0; i < t->value.size() && i < 4; ++i)
                    tiff[entry + 8 + i] = static_cast<unsigned char>(t->value[i]);
                entry += 12;
                continue;
            }
            // An ASCII count includes the terminating zero: the 19 characters of k_date_a count as
            // 20.
            const std::size_t count = t->value.size() + (t->format == 2 ? 1 : 0);
            put16(tiff, entry, t->tag);
            put16(tiff, entry + 2, t->format);
            put32(tiff, entry + 4, static_cast<uint32_t>(count));
            put32(tiff, entry + 8, static_cast<uint32_t>(data_at));
            tiff.insert(tiff.end(), t->value.begin(), t->value.end());
            // Adds that zero, then one more byte if count is odd, so that the next value starts at
            // an even offset. Four ASCII characters give count 5 and two zero bytes.
            tiff.resize(tiff.size() + count - t->value.size() + (count & 1));
            data_at = tiff.size();
            entry += 12;
        }
        if (with_pointer) {  // ExifIfdPointer, a LONG
            put16(tiff, entry, 0x8769);
            put16(tiff, entry + 2, 4);
            put32(tiff, entry + 4, 1);
            put32(tiff, entry + 8, static_cast<uint32_t>(exif_at));
            entry += 12;
        }
        // A zero link: no further directory follows.
        put32(tiff, entry, 0);
    };
    write_ifd(ifd0_at, ifd0, true);
    write_ifd(exif_at, exif, false);
    const char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    bytes segment(sizeof header + tiff.size());
    std::memcpy(segment.data(), header, sizeof header);
    std::memcpy(segment.data() + sizeof header, tiff.data(), tiff.size());
    return segment;
}

// k_date_time belongs in IFD 0, the other two in the Exif directory; set in_ifd0 to match.
constexpr uint16_t k_date_time = 0x0132, k_original = 0x9003, k_digitized = 0x9004;
// The two dates differ in every field, so a result shows which tag it came from.
constexpr const char* k_date_a = "2011:02:03 04:05:06";
constexpr const char* k_date_b = "2019:12:31 23:59:58";

// ---------------------------------------------------------------------------
// PNG fixtures

struct png_setup {
    int width = 5;
    int height = 3;
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<png_color> palette;
    bytes alpha;  // tRNS of a palette
    int level = 6;
};

// Samples per pixel; a palette image falls to the default, one index each.
inline int png_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

inline void png_append(png_structp png, png_bytep data, png_size_t size)
{
    bytes* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Sample (x, y, c) is `value`, packed as the file holds it; no `value` leaves all zero.
inline bytes make_png(const png_setup& setup, unsigned (*value)(int, int, int))
{
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error functions given, libpng jumps back here on an error; the test is marked failed
    // and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "writing the PNG fixture failed";
        return {};
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_compression_level(png, setup.level);
    png_set_IHDR(png, info, setup.width, setup.height, setup.bit_depth, setup.colour_type, setup.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes them out.
    if (!setup.palette.empty())
        png_set_PLTE(png, info, setup.palette.data(), static_cast<int>(setup.palette.size()));
    if (!setup.alpha.empty())
        png_set_tRNS(png, info, setup.alpha.data(), static_cast<int>(setup.alpha.size()), nullptr);
    png_write_info(png, info);
    const int channels = png_channels(setup.colour_type);
    // Rows are rounded up to whole bytes: five 4-bit samples are 20 bits, so 3 bytes.
    const std::size_t row_bits = static_cast<std::size_t>(setup.width) * channels * setup.bit_depth;
    std::vector<bytes> rows(setup.height, bytes((row_bits + 7) / 8));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < setup.height; ++y) {
        for (int x = 0; value && x < setup.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = value(x, y, c);
                // Below 8 bits the leftmost sample takes the high bits: at depth 2, x = 1 in one
                // channel gives bit 2 and a shift of 4. A value too big for the depth would spill
                // into its left neighbour. At 16 bits PNG wants the high byte first, so the bytes
                // are swapped ahead of put16: 0x1234 is stored as 12 34.
                const std::size_t bit = (static_cast<std::size_t>(x) * channels + c) * setup.bit_depth;
                if (setup.bit_depth == 16) put16(rows[y], bit / 8, ((v & 0xFF) << 8) | (v >> 8));
                else if (setup.bit_depth == 8) rows[y][bit / 8] = static_cast<unsigned char>(v);
                else rows[y][bit / 8] |= static_cast<unsigned char>(v << (8 - setup.bit_depth - bit % 8));
            }
        // These pointers stay good because rows has its full size from the start.
        pointers.push_back(rows[y].data());
    }
    // Takes whole rows and makes the interlace passes itself, so the rows are built alike either
    // way.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline png_setup png_of(int width, int height, int bit_depth, int colour_type, int interlace = PNG_INTERLACE_NONE,
                const std::vector<png_color>& palette = {}, const bytes& alpha = {})
{
    png_setup setup;
    setup.width = width;
    setup.height = height;
    setup.bit_depth = bit_depth;
    setup.colour_type = colour_type;
    setup.interlace = interlace;
    setup.palette = palette;
    setup.alpha = alpha;
    return setup;
}

// Wraps at 256: (5, 3, 2) gives 200 + 33 + 140 = 373, so 117. Meant for depths that hold a full
// byte.
inline unsigned rgb_ramp(int x, int y, int c) { return (x * 40 + y * 11 + c * 70) & 0xFF; }

// ---------------------------------------------------------------------------

class picture_test : public testing::Test {
protected:
    // The stream is a temporary, closed at the end of its statement, so the content is flushed
    // before the path is returned. A file of the same name is replaced.
    std::string write(const std::string& name, const bytes& content)
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
        return path.string();
    }

    // Must stay declared before folder, whose initialiser reads place.path.
    temp_folder place;
    const fs::path folder{place.path};
};

}  // namespace picture_fixture
