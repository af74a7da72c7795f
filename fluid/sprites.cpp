// Disturbance sprites: the gate, the choice of a path kind per picture, the
// gathering of sprite and mouse points and their splats. The paths themselves
// are in sprite_paths.cpp.
#include "fluid/sprites.h"

#include "fluid/fluid_grid.h"
#include "fluid/sprite_internal.h"
#include "host/corvane.h"
#include "host/fast_sqrt.h"
#include "host/host_settings.h"
#include "host/input.h"
#include "host/random.h"
#include "render/scene_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Main thread only: the frame update reads it back for the colour wheel.
static injection_points s_frame_points;

int sprite_random(int n)
{
    const int draw = random_next();
    return n > 0 ? draw % n : 0;
}

int32_t sprite_cell(float position)
{
    // A path far off the grid, or a broken number, lands on a cell no splat reaches.
    constexpr float k_far = 1.0e6f;
    if (!(position > -k_far)) return -static_cast<int32_t>(k_far);
    if (position > k_far) return static_cast<int32_t>(k_far);
    return static_cast<int32_t>(position);
}

bool sprites_running()
{
    const run_mode mode = g_host->mode;
    if (mode == run_saver || mode == run_preview) return true;
    if (mode != run_settings) return false;
    // Without an input record no button can have been used.
    const input_state* input = g_host->input;
    return input == nullptr || input->idle_time > k_sprite_idle_resume;
}

// Advances the choice to the next kind the style enables and this round has
// not used yet; false when a whole turn finds none.
static bool advance_choice(const uint8_t* enabled, const uint8_t* used, int32_t* choice)
{
    constexpr int k_max_advances = k_sprite_kinds + 1;
    for (int step = 0; step < k_max_advances; ++step) {
        *choice = (*choice + 1) % k_sprite_kinds;
        if (enabled[*choice] && !used[*choice]) return true;
    }
    return false;
}

static void start_points(scene_state* scene, int count, float strength, float speed)
{
    const int32_t w = scene->grid ? scene->grid->cols : 0;
    const int32_t h = scene->grid ? scene->grid->rows : 0;
    for (int k = 0; k < count; ++k) {
        scene->sprite_strength[k] = strength;
        if (speed > 0.0f) {
            const float heading = static_cast<float>(sprite_random(360)) * k_radians_per_degree;
            scene->sprite_velocity[k][0] = speed * std::sin(heading);
            scene->sprite_velocity[k][1] = speed * std::cos(heading);
        }
        scene->sprite_position[k][0] = static_cast<float>(sprite_random(w));
        scene->sprite_position[k][1] = 0.5f * static_cast<float>(sprite_random(h));
    }
    scene->sprite_count = count;
}

void choose_sprite_kind(cls_corvane* app, scene_state* scene)
{
    if (!sprites_running()) {
        scene->sprite_count = 0;
        return;
    }
    if (scene->sprite_choice >= 0) return;

    // The n-th kind still open this round, counted on from the first kind.
    const int n = sprite_random(k_sprite_kinds);
    for (int k = 0; k < n; ++k) {
        if (!advance_choice(scene->style.sprites, app->kinds_used, &scene->sprite_choice)) {
            scene->sprite_choice = -1;
            break;
        }
    }
    if (scene->sprite_choice < 0)
        std::memset(app->kinds_used, 0, sizeof app->kinds_used);
    else
        app->kinds_used[scene->sprite_choice] = 1;

    scene->sprite_count = 0;
    if (scene->sprite_choice == sprite_flock) start_points(scene, 10, 0.25f, 0.02f);
    if (scene->sprite_choice == sprite_matrix) start_points(scene, 3, 1.0f, 0.0f);
}

// Mouse position (640 x 480, y up) to a grid cell through the mesh. The mesh
// is in back-buffer pixels, which are the mouse space itself until the
// interactive window is maximized; scaling keeps the cell under the pointer.
static void mouse_cell(const scene_state* scene, input_point mouse, int32_t* column,
                       int32_t* row)
{
    const fluid_grid* grid = scene->grid;
    const int32_t w = grid->cols;
    const int32_t h = grid->rows;
    const mesh_vertex* vx = scene->vertices;
    const float left = vx[0].x;
    const float top = vx[0].y;
    const float width = vx[w - 1].x - left;
    const float height = vx[(h - 1) * w].y - top;

    const float bw = g_host->back_buffer_width > 0 ? static_cast<float>(g_host->back_buffer_width)
                                                   : k_mouse_space_width;
    const float bh = g_host->back_buffer_height > 0
                         ? static_cast<float>(g_host->back_buffer_height)
                         : k_mouse_space_height;
    const float px = mouse.x * (bw / k_mouse_space_width);
    const float py = (k_mouse_space_height - mouse.y) * (bh / k_mouse_space_height);

    // Clamped before the conversion: a one-column mesh has no width.
    const auto clamp_cell = [](float f, int32_t n) -> int32_t {
        if (!(f >= 0.0f)) return 0;
        if (f >= static_cast<float>(n)) return n - 1;
        return static_cast<int32_t>(f);
    };
    *column = clamp_cell(static_cast<float>(w) * (px - left) / width, w);
    *row = clamp_cell(static_cast<float>(h) * (py - top) / height, h);
}

static void gather_mouse(const scene_state* scene, injection_points* points)
{
    const input_state* input = g_host->input;
    if (g_host->mode != run_settings || input == nullptr) return;
    if (!input->left_held && !input->right_held) return;
    const fluid_grid* grid = scene->grid;
    if (scene->vertices == nullptr ||
        scene->vertex_count < static_cast<uint32_t>(grid->cols) * static_cast<uint32_t>(grid->rows))
        return;

    int32_t column = 0, row = 0, start_column = 0, start_row = 0;
    mouse_cell(scene, input->mouse_position, &column, &row);
    mouse_cell(scene, input->frame_start_position, &start_column, &start_row);

    // The left button adds dye and pushes, the right button only pushes.
    if (input->left_held) {
        density_point& d = points->density[points->density_count++];
        d = {column, row, 1.0f};
    }
    if (column != start_column || row != start_row) {
        velocity_point& v = points->velocity[points->velocity_count++];
        v = {column, row, 0.01f * static_cast<float>(column - start_column),
             0.01f * static_cast<float>(row - start_row), 1.0f};
    }
}

void gather_points(const scene_state* scene, injection_points* points)
{
    points->density_count = 0;
    points->velocity_count = 0;
    if (scene->grid == nullptr) return;

    int32_t count = scene->sprite_count;
    if (count < 0) count = 0;
    if (count > k_max_sprite_points) count = k_max_sprite_points;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t x = sprite_cell(scene->sprite_position[k][0]);
        const int32_t y = sprite_cell(scene->sprite_position[k][1]);
        const float strength = scene->sprite_strength[k];
        points->density[points->density_count++] = {x, y, strength};
        points->velocity[points->velocity_count++] = {x, y, scene->sprite_velocity[k][0],
                                                      scene->sprite_velocity[k][1], strength};
    }
    gather_mouse(scene, points);
}

float splat_radius_factor(const fluid_grid* grid)
{
    return static_cast<float>(grid->rows) * static_cast<float>(grid->cols) *
           k_splat_radius_per_cell;
}

// The offsets -r .. r-1 around `centre` that stay inside 0 .. n-1.
struct offset_range {
    int32_t first, last;
};
static offset_range clip_offsets(int32_t centre, int32_t r, int32_t n)
{
    offset_range range{-r, r - 1};
    if (centre + range.first < 0) range.first = -centre;
    if (centre + range.last > n - 1) range.last = n - 1 - centre;
    return range;
}

static float offset_distance(int32_t i, int32_t j)
{
    return fast_sqrt(static_cast<float>(i * i + j * j));
}

// The square a splat of size a reaches around (x, y), or nothing below size 1.
struct splat_square {
    offset_range ci, cj;
    bool empty() const { return ci.first > ci.last || cj.first > cj.last; }
};
static splat_square square_of(const fluid_grid* grid, int32_t x, int32_t y, float a)
{
    if (!(a >= 1.0f)) return {{0, -1}, {0, -1}};
    const int32_t r = static_cast<int32_t>(a);
    return {clip_offsets(x, r, grid->cols), clip_offsets(y, r, grid->rows)};
}

// The square of a splat is assigned whole, so a later point overwrites an
// earlier one and the dye of its corners is cleared.
static void splat_density(const fluid_grid* grid, const density_point& p, float radius_factor,
                          float* dye_in)
{
    const float a = p.amount * radius_factor;
    const splat_square square = square_of(grid, p.x, p.y, a);
    if (square.empty()) return;
    const offset_range ci = square.ci, cj = square.cj;
    for (int32_t j = cj.first; j <= cj.last; ++j) {
        float* row = dye_in + static_cast<std::ptrdiff_t>(p.y + j) * grid->cols + p.x;
        for (int32_t i = ci.first; i <= ci.last; ++i) {
            const float value = 1000.0f * (a - offset_distance(i, j)) / a;
            row[i] = value > 0.0f ? value : 0.0f;
        }
    }
}

// Velocity is written only inside the circle; the corners keep what an
// earlier point left there.
static void splat_velocity(const fluid_grid* grid, const velocity_point& p, float radius_factor,
                           float* u_in, float* v_in)
{
    const float s = p.strength * radius_factor;
    const splat_square square = square_of(grid, p.x, p.y, s);
    if (square.empty()) return;
    const offset_range ci = square.ci, cj = square.cj;
    for (int32_t j = cj.first; j <= cj.last; ++j) {
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(p.y + j) * grid->cols + p.x;
        for (int32_t i = ci.first; i <= ci.last; ++i) {
            const float weight = 1000.0f * (s - offset_distance(i, j)) / s;
            if (weight > 0.0f) {
                u_in[base + i] = weight * p.vx;
                v_in[base + i] = weight * p.vy;
            }
        }
    }
}

void splat_gathered(const fluid_grid* grid, const injection_points* points, float* dye_in,
                    float* u_in, float* v_in)
{
    const float radius_factor = splat_radius_factor(grid);
    for (int32_t k = 0; k < points->density_count; ++k)
        splat_density(grid, points->density[k], radius_factor, dye_in);
    for (int32_t k = 0; k < points->velocity_count; ++k)
        splat_velocity(grid, points->velocity[k], radius_factor, u_in, v_in);
}

row_span splat_rows(const fluid_grid* grid, const injection_points* points)
{
    const float radius_factor = splat_radius_factor(grid);
    row_span span{grid->rows, -1};
    auto take = [&](int32_t x, int32_t y, float a) {
        const splat_square square = square_of(grid, x, y, a);
        if (square.empty()) return;
        span.first = std::min(span.first, y + square.cj.first);
        span.last = std::max(span.last, y + square.cj.last);
    };
    for (int32_t k = 0; k < points->density_count; ++k)
        take(points->density[k].x, points->density[k].y, points->density[k].amount * radius_factor);
    for (int32_t k = 0; k < points->velocity_count; ++k)
        take(points->velocity[k].x, points->velocity[k].y, points->velocity[k].strength * radius_factor);
    return span;
}

row_span splat_points(scene_state* scene, float* dye_in, float* u_in, float* v_in)
{
    gather_points(scene, &s_frame_points);
    const fluid_grid* grid = scene->grid;
    if (grid == nullptr) return {0, -1};
    const row_span span = splat_rows(grid, &s_frame_points);
    if (span.empty()) return span;
    const std::size_t from = static_cast<std::size_t>(span.first) * grid->cols;
    const std::size_t bytes = static_cast<std::size_t>(span.last - span.first + 1) * grid->cols * sizeof(float);
    for (float* a : {dye_in, u_in, v_in}) std::memset(a + from, 0, bytes);
    splat_gathered(grid, &s_frame_points, dye_in, u_in, v_in);
    return span;
}

const injection_points* frame_points() { return &s_frame_points; }

void paint_hue_circles(const fluid_grid* grid, float* hue, const injection_points* points,
                       float total_time)
{
    const float radius_factor = splat_radius_factor(grid);
    for (int32_t m = 0; m < points->density_count; ++m) {
        const density_point& p = points->density[m];
        const float value =
            std::fmod(90.0f * static_cast<float>(m) + 10.0f * total_time, 360.0f);
        const float a = p.amount * radius_factor;
        const splat_square square = square_of(grid, p.x, p.y, a);
        if (square.empty()) continue;
        const offset_range ci = square.ci, cj = square.cj;
        for (int32_t j = cj.first; j <= cj.last; ++j) {
            float* row = hue + static_cast<std::ptrdiff_t>(p.y + j) * grid->cols + p.x;
            for (int32_t i = ci.first; i <= ci.last; ++i)
                if (offset_distance(i, j) <= a) row[i] = value;
        }
    }
}
