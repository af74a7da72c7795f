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

// The pictures beside the style editor's path check boxes: 32 x 32 PNGs with 8-bit
// RGB samples, one per disturbance path.
extern const unsigned char path_cross_picture[];
extern const std::size_t path_cross_picture_size;
extern const unsigned char path_flock_picture[];
extern const std::size_t path_flock_picture_size;
extern const unsigned char path_spiral_picture[];
extern const std::size_t path_spiral_picture_size;
extern const unsigned char path_bubble_picture[];
extern const std::size_t path_bubble_picture_size;
extern const unsigned char path_matrix_picture[];
extern const std::size_t path_matrix_picture_size;
extern const unsigned char path_vert_line_picture[];
extern const std::size_t path_vert_line_picture_size;
extern const unsigned char path_horz_line_picture[];
extern const std::size_t path_horz_line_picture_size;
extern const unsigned char path_vert_sine_picture[];
extern const std::size_t path_vert_sine_picture_size;
extern const unsigned char path_horz_sine_picture[];
extern const std::size_t path_horz_sine_picture_size;
extern const unsigned char path_figure8_picture[];
extern const std::size_t path_figure8_picture_size;
extern const unsigned char path_whirlpool_picture[];
extern const std::size_t path_whirlpool_picture_size;
extern const unsigned char path_explosions_picture[];
extern const std::size_t path_explosions_picture_size;
