// What the passes of draw_scene share: byte conversion, the clamped dye slope
// and the check that a scene's mesh and grid belong together.
#pragma once

#include "fluid/fluid_grid.h"
#include "render/scene_state.h"

#include <algorithm>
#include <cstdint>

// The low 8 bits of x truncated toward zero. Past the 64-bit range those bits
// are 0 anyway (such reals are multiples of 256); NaN gives 0.
inline uint8_t low_byte(float x)
{
    if (!(x > -9.2e18f && x < 9.2e18f)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(x));
}

// Colour bytes in memory: blue, green, red, alpha; as a word (the processors
// this runs on store words lowest byte first), blue in the low bits.
inline uint8_t* colour_bytes(uint32_t* colour) { return reinterpret_cast<uint8_t*>(colour); }

constexpr uint32_t k_rgb_bits = 0x00FFFFFFu, k_alpha_bits = 0xFF000000u;
inline uint32_t bgr_word(uint8_t blue, uint8_t green, uint8_t red)
{
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16;
}
inline uint32_t grey_word(uint8_t x) { return x * 0x010101u; }

// A colour mode's words: the new colour is (old & keep) | word, the word holding
// blue, green and red with alpha 0, keep being k_write_rgb (the three bytes are
// written) or k_keep_all (a rule that writes nothing there).
constexpr uint32_t k_write_rgb = k_alpha_bits, k_keep_all = 0xFFFFFFFFu;

// fast_sqrt keeps the top 15 bits of the mantissa and takes the correctly
// rounded root of what is left, so for finite normal numbers (and 0) it equals
// the hardware root of the number with its low 8 bits cleared.
constexpr uint32_t k_root_mask = 0xFFFFFF00u;

constexpr float k_degrees = 57.29577951308232f;

// A grid channel by number, or null when the number names none.
inline const float* grid_channel(const fluid_grid* grid, int32_t k)
{
    if (k < 0 || k >= k_max_channels || k >= grid->channel_count) return nullptr;
    return grid->channel[k];
}

// True when the scene has a grid with its dye and one vertex per cell.
inline bool scene_mesh_matches(const scene_state* scene)
{
    const fluid_grid* g = scene->grid;
    if (!g || !scene->vertices || !g->channel[0] || g->rows <= 0 || g->cols <= 0) return false;
    return static_cast<int64_t>(g->rows) * g->cols == static_cast<int64_t>(scene->vertex_count);
}

// The dye slope of a run of up to 64 cells of one row: sx = rho_P - (rho_R +
// rho_DR) / 2 and sy = rho_P - (rho_D + rho_DR) / 2, with the neighbours R
// (right), D (below) and DR clamped into the grid, so gx(k) = k * sx and
// gy(k) = k * sy. Runs let the arithmetic go several cells at a time before
// the results are spread over the mesh.
constexpr int32_t k_slope_run = 64;
struct slope_run {
    int32_t first;  // cell of entry 0
    int32_t count;
    float sx[k_slope_run];
    float sy[k_slope_run];
};

// Calls f(run) for every run of every row, in cell order.
template <class F>
inline void for_each_slope_run(const fluid_grid* g, F f)
{
    const int32_t cols = g->cols, rows = g->rows;
    const float* rho = g->channel[0];
    slope_run run;
    for (int32_t r = 0; r < rows; ++r) {
        const float* p = rho + static_cast<int64_t>(r) * cols;
        const float* d = r + 1 < rows ? p + cols : p;
        for (int32_t c0 = 0; c0 < cols; c0 += k_slope_run) {
            const int32_t n = std::min(k_slope_run, cols - c0);
            const int32_t inner = c0 + n < cols ? n : n - 1;  // the last column has no right neighbour
            const float* pc = p + c0;
            const float* dc = d + c0;
            for (int32_t k = 0; k < inner; ++k) {
                run.sx[k] = pc[k] - 0.5f * (pc[k + 1] + dc[k + 1]);
                run.sy[k] = pc[k] - 0.5f * (dc[k] + dc[k + 1]);
            }
            if (inner < n) {
                const int32_t k = inner;
                run.sx[k] = pc[k] - 0.5f * (pc[k] + dc[k]);
                run.sy[k] = pc[k] - 0.5f * (dc[k] + dc[k]);
            }
            run.first = r * cols + c0;
            run.count = n;
            f(run);
        }
    }
}

// The words of n cells of the colour modes that do real work per cell,
// `lanes` cells at a time (1, 4 or 8; fewer when the processor lacks the
// instructions); the words are the same whatever the lanes.
constexpr int k_max_lanes = 8;
int draw_lanes_available(int lanes);
// Highlights from the run's slopes; `shift` is 1 under the white warp.
void highlights_words(const float* sx, const float* sy, int32_t n, int shift, uint32_t* diffuse,
                      uint32_t* specular, int lanes);
// hue_bytes(scale x hue[k], value[k] or 1 without values) with keep masks.
void hue_words(const float* hue, float scale, const float* value, int32_t n, uint32_t* word, uint32_t* keep,
               int lanes);
// Velocity: the dimmed diffuse and the direction's hue.
void velocity_words(const float* u, const float* v, int32_t n, uint32_t* diffuse, uint32_t* specular, int lanes);
// How far the velocity lanes' angle may be from atan2's, in radians (their
// polynomial keeps within 1e-6); and so how far their h, the hue over 60, may
// be from the h of atan2's angle, with the roundings on the way (up to two
// units in the last place of 360 in the hue, of 6 in h); and how near 359 a
// hue must be to leave in doubt whether it wraps. The tests hold the lanes to them.
constexpr float k_angle_slack = 4e-6f;
constexpr float k_h_slack = k_angle_slack * (k_degrees / 60.0f) + 2.0f * 3.1e-5f / 60.0f + 1e-6f;
constexpr float k_wrap_slack = k_angle_slack * k_degrees + 2.0f * 3.1e-5f;

// Satin's gathering into B (rows x cols reals, zero on entry), with `work`
// holding 4 x satin_source_row_size reals, `lanes` targets at a time (1, 4, 8
// or 16; fewer when the processor lacks the instructions). The sums are the
// same whatever the lanes.
int32_t satin_source_row_size(int32_t cols, int32_t o);
int satin_lanes_available(int lanes);
void satin_gather(const fluid_grid* g, int32_t o, float kk, float* B, float* work, int lanes);
// Satin's light for a scene whose mesh matches its grid: one word per cell
// holding the specular grey, k_satin_border on the border cells. Comes from the
// scratch stack (give it back with scratch_pop(*size)); null when there is no room.
constexpr uint32_t k_satin_border = k_keep_all;
uint32_t* satin_light_push(const scene_state* scene, uint32_t* size);
