// The steps of building a scene that need neither the loader nor the device:
// the picture's turn, the resume position, the 2048 x 2048 resampling, the grid
// size, the placement on the back buffer, the mesh and its index strip.
#pragma once

#include <cstdint>

struct decoded_image;
struct mesh_vertex;

constexpr int32_t k_texture_side = 2048;
constexpr uint32_t k_texture_bytes = k_texture_side * k_texture_side * 3;

// The fluid's edge rules need an inner cell, so no side is shorter than this.
constexpr int32_t k_min_grid_side = 3;
// Detail values above this (only a hand-edited file has them) are taken as this,
// so that a typing slip cannot ask for gigabytes of grid.
constexpr int32_t k_max_detail = 1000000;

// True when the built-in picture takes this turn: always for an empty catalogue,
// otherwise when `draw` is a multiple of max(count + 1, 10).
bool builtin_takes_turn(uint32_t count, int draw);

// The start setting that resumes the catalogue near `position` next time.
int32_t resume_position(uint32_t count, int32_t position);

// A picture the scene can show: pixels present and 1 (grey), 3 (RGB) or 4
// (RGBA, or CMYK from a JPEG) bytes per pixel.
bool picture_is_usable(const decoded_image* picture);

// Nearest-neighbour resampling into `out` (k_texture_bytes, RGB): the longer side
// spans all 2048 texels, the last row or column repeats past the shorter side.
// Grey becomes three equal bytes, RGBA is laid over black, and CMYK (stored
// inverted, as JPEG writers do) is multiplied out.
void resample_picture(const decoded_image* picture, bool cmyk, unsigned char* out);

struct grid_dims {
    int32_t rows;
    int32_t cols;
};
// Cells close to square, rows x cols close to `detail`; at least 3 x 3.
grid_dims grid_size_for(int32_t width, int32_t height, int32_t detail);

// Where the mesh lies on the back buffer, and how far the picture reaches in
// its texture.
struct mesh_placement {
    float x0, y0;      // top left, back-buffer pixels
    float w, h;        // size
    float max_u, max_v;
};
mesh_placement place_mesh(int32_t width, int32_t height, float screen_width, float screen_height);

// One vertex per cell, row by row; rest_u and rest_v get the undisturbed
// texture coordinates.
void build_vertices(mesh_vertex* vertices, float* rest_u, float* rest_v, grid_dims grid,
                    const mesh_placement& placement);

// Indices the strip may need: 2 n + 4 (rows - 1).
uint32_t index_room(grid_dims grid);
// The whole mesh as one triangle strip, rows joined by degenerate triangles;
// returns the count written (at most index_room).
uint32_t build_index_strip(uint16_t* indices, grid_dims grid);
