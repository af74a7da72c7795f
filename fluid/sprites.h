// The disturbance stage: sprites moving along twelve kinds of paths, and the
// mouse in the interactive window, inject dye and velocity each frame.
#pragma once

#include <cstdint>

struct scene_state;
struct fluid_grid;
class cls_corvane;

// Gate and choice of the kind for this picture.
void choose_sprite_kind(cls_corvane* app, scene_state* scene);
void move_sprites(scene_state* scene);
// Rows first .. last of a grid; empty when first > last.
struct row_span {
    int32_t first, last;
    bool empty() const { return first > last; }
};

// Gathers sprite and mouse points and splats them into the frame's injection
// arrays (rows x cols reals each). Only the rows the splats reach are written,
// cleared first, and returned: the splats are zero everywhere else, whatever
// the arrays hold there.
row_span splat_points(scene_state* scene, float* dye_in, float* u_in, float* v_in);

// Sprites pause in the interactive window until the mouse buttons have been
// left alone this long (seconds).
constexpr float k_sprite_idle_resume = 5.0f;
// Splat radius per cell of the grid: exactly 5 cells on a 141 x 106 grid.
constexpr float k_splat_radius_per_cell = 3.3453767e-4f;
// At most 10 sprite points and one mouse point a frame.
constexpr int k_max_injection_points = 20;

struct density_point {
    int32_t x, y;    // cell column and row
    float amount;    // dye and splat size
};

struct velocity_point {
    int32_t x, y;
    float vx, vy;
    float strength;  // splat size
};

// The points of one frame, sprites first in point order, the mouse last.
struct injection_points {
    density_point density[k_max_injection_points];
    int32_t density_count;
    velocity_point velocity[k_max_injection_points];
    int32_t velocity_count;
};

// True when the sprites move this frame: always in the saver and the
// preview, in the interactive window only once the buttons have rested.
bool sprites_running();

// The splat radius factor R of a grid.
float splat_radius_factor(const fluid_grid* grid);

// Step by step, for the frame update and the tests: what splat_points does
// is gather_points, then splat_gathered.
void gather_points(const scene_state* scene, injection_points* points);
void splat_gathered(const fluid_grid* grid, const injection_points* points, float* dye_in,
                    float* u_in, float* v_in);
// The rows the splats of the points reach.
row_span splat_rows(const fluid_grid* grid, const injection_points* points);

// The points splat_points gathered last (main thread), for the colour wheel.
const injection_points* frame_points();

// Colour wheel: sets `hue` (rows x cols) inside each density point's dye
// circle to (90 m + 10 T) modulo 360, m its place in the list; later points
// win where circles overlap.
void paint_hue_circles(const fluid_grid* grid, float* hue, const injection_points* points,
                       float total_time);
