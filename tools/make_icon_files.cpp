// make_icon_files: writes the program's icon and transparent cursor as the
// Windows resource files that resources/wavelume.rc compiles into wavelume.scr,
// from the same 32 x 32 pictures the program draws on Linux
// (window_resource_picture), so both platforms show one icon. Deterministic.
//
//   build/tools/make_icon_files resources
//
// writes <folder>/wavelume.ico (32 bits with alpha, and its mask) and
// <folder>/transparent.cur (1 bit: every pixel leaves the screen as it is).
#include "platform/window.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int k_size = k_resource_picture_size;
constexpr int k_mask_row_bytes = ((k_size + 31) / 32) * 4;  // rows of 1-bit masks end on 32 bits

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The header of an image inside an icon or cursor file: its height counts the
// colour rows and the mask rows together.
void bitmap_header(std::vector<uint8_t>& out, uint16_t bit_count, uint32_t image_size)
{
    put32(out, 40);
    put32(out, k_size);
    put32(out, 2 * k_size);
    put16(out, 1);
    put16(out, bit_count);
    put32(out, 0);  // no compression
    put32(out, image_size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
}

// The mask's bit is set where the pixel is clear, so displays without alpha
// show the screen through it too. Rows from the bottom, as bitmaps keep them.
void and_mask(std::vector<uint8_t>& out, const uint32_t* pixels)
{
    for (int y = k_size - 1; y >= 0; --y)
        for (int byte = 0; byte < k_mask_row_bytes; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                if (x < k_size && (pixels[y * k_size + x] >> 24) < 0x80) bits |= static_cast<uint8_t>(0x80 >> bit);
            }
            out.push_back(bits);
        }
}

std::vector<uint8_t> icon_image(const uint32_t* pixels)
{
    std::vector<uint8_t> image;
    bitmap_header(image, 32, k_size * k_size * 4 + k_mask_row_bytes * k_size);
    for (int y = k_size - 1; y >= 0; --y)
        for (int x = 0; x < k_size; ++x) put32(image, pixels[y * k_size + x]);  // B, G, R, A in memory
    and_mask(image, pixels);
    return image;
}

// A monochrome cursor: black and white palette, no colour bit set, so what
// shows is the mask alone.
std::vector<uint8_t> cursor_image(const uint32_t* pixels)
{
    std::vector<uint8_t> image;
    bitmap_header(image, 1, 2 * k_mask_row_bytes * k_size);
    put32(image, 0x00000000);
    put32(image, 0x00FFFFFF);
    for (int y = 0; y < k_size; ++y)
        for (int byte = 0; byte < k_mask_row_bytes; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                // An opaque pixel of the picture would show white.
                if (x < k_size && (pixels[(k_size - 1 - y) * k_size + x] >> 24) >= 0x80)
                    bits |= static_cast<uint8_t>(0x80 >> bit);
            }
            image.push_back(bits);
        }
    and_mask(image, pixels);
    return image;
}

// One image in an icon (type 1) or cursor (type 2) file; a cursor's entry
// holds its hot spot where an icon's holds planes and bits.
std::vector<uint8_t> resource_file(uint16_t type, const std::vector<uint8_t>& image, uint16_t planes_or_x,
                                   uint16_t bits_or_y)
{
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, type);
    put16(out, 1);
    out.push_back(static_cast<uint8_t>(k_size));
    out.push_back(static_cast<uint8_t>(k_size));
    out.push_back(0);  // colour count: not a palette icon
    out.push_back(0);
    put16(out, planes_or_x);
    put16(out, bits_or_y);
    put32(out, static_cast<uint32_t>(image.size()));
    put32(out, 6 + 16);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    uint32_t icon[k_size * k_size], cursor[k_size * k_size];
    if (!window_resource_picture(resource_program_icon, icon, k_size * k_size) ||
        !window_resource_picture(resource_transparent_cursor, cursor, k_size * k_size)) {
        std::fprintf(stderr, "make_icon_files: the program has no such pictures\n");
        return 1;
    }
    const std::string ico = folder + "/wavelume.ico", cur = folder + "/transparent.cur";
    if (!write_file(ico, resource_file(1, icon_image(icon), 1, 32)) ||
        !write_file(cur, resource_file(2, cursor_image(cursor), 0, 0))) {
        std::fprintf(stderr, "make_icon_files: cannot write %s or %s\n", ico.c_str(), cur.c_str());
        return 1;
    }
    return 0;
}
