// A decoded picture: top-down rows of 8-bit samples, red first.
#pragma once

#include <cstdint>

constexpr int k_image_planes = 15;
constexpr int k_image_date_size = 256;

struct decoded_image {
    char date[k_image_date_size];  // Exif capture date "YYYY:MM:DD HH:MM:SS", or empty
    int32_t width;
    int32_t height;
    int32_t components;            // bytes per pixel: 1 grey, 3 RGB, 4 RGBA or CMYK
    unsigned char* pixels[k_image_planes];  // pixels[0] is the buffer; the rest stay null
};
