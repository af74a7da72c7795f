// The files the program carries inside itself (resources/CMakeLists.txt embeds them).
#pragma once

#include <cstddef>

// The built-in photograph: a 1024 x 768 JPEG with three colour components.
extern const unsigned char builtin_picture[];
extern const std::size_t builtin_picture_size;

// The water texture of the sphere warp: a 256 x 256 PNG with 8-bit RGB samples.
extern const unsigned char water_picture[];
extern const std::size_t water_picture_size;

// The configuration dialog's banner: a 300 x 42 PNG with 8-bit RGB samples.
extern const unsigned char banner_picture[];
extern const std::size_t banner_picture_size;
