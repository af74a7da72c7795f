// The twelve sprite paths: where each kind's points are this frame, what
// velocity they inject and how strongly.
#include "fluid/fluid_grid.h"
#include "fluid/sprite_internal.h"
#include "fluid/sprites.h"
#include "host/fast_sqrt.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "host/random.h"
#include "render/scene_state.h"

#include <cmath>
#include <cstring>

namespace {

// What a path needs of the frame. Halves of the grid size are whole cells
// where they centre a path.
struct path_frame {
    float w, h;            // cols, rows
    float half_w, half_h;  // cols / 2, rows / 2, remainders dropped
    int32_t cols, rows;
    float t;               // total seconds
    float dt;
    // Only move_explosions reads this: it gates a burst to the frames on which the tick_5 tick
    // fired.
    bool five_per_second;
};

// The paths put sine on x and cosine on y, so angle 0 points along +y and growing angles turn
// towards +x.
float sin_deg(float a) { return std::sin(a * k_radians_per_degree); }
float cos_deg(float a) { return std::cos(a * k_radians_per_degree); }

void place(scene_state* s, int k, float x, float y)
{
    s->sprite_position[k][0] = x;
    s->sprite_position[k][1] = y;
}

void set_velocity(scene_state* s, int k, float vx, float vy)
{
    s->sprite_velocity[k][0] = vx;
    s->sprite_velocity[k][1] = vy;
}

// The velocity of the point's own movement; a jump (a path starting over) is
// too fast to be movement and injects nothing.
void displacement_velocity(scene_state* s, int k, float factor)
{
    // Needs the new position already placed, and sprite_previous still holding last frame's. The
    // difference is cells per frame, not divided by dt.
    const float vx = factor * (s->sprite_position[k][0] - s->sprite_previous[k][0]);
    const float vy = factor * (s->sprite_position[k][1] - s->sprite_previous[k][1]);
    // The limit applies to the scaled length: with factor 0.01 a step of more than 25 cells counts
    // as a jump, with 0.015 one of more than about 16.7.
    if (vx * vx + vy * vy > 0.25f * 0.25f)
        set_velocity(s, k, 0.0f, 0.0f);
    else
        set_velocity(s, k, vx, vy);
}

// A single point with the usual strength and movement velocity.
void single_point(scene_state* s, float x, float y)
{
    place(s, 0, x, y);
    s->sprite_strength[0] = 1.0f;
    displacement_velocity(s, 0, 0.01f);
    s->sprite_count = 1;
}

void move_cross(scene_state* s, const path_frame& f)
{
    // Runs from 0 to 1 every 4 s. On a grid of 100 by 80 cells, m = 0.25 puts the points at (25,
    // 20) and (25, 60); they meet in the middle at m = 0.5.
    const float m = std::fmod(f.t / 4.0f, 1.0f);
    place(s, 0, f.w * m, f.h * m);
    place(s, 1, f.w * m, f.h * (1.0f - m));
    for (int k = 0; k < 2; ++k) {
        s->sprite_strength[k] = 0.75f;
        displacement_velocity(s, k, 0.015f);
    }
    s->sprite_count = 2;
}

// Each point steers towards the middle of its neighbours (weighted by
// nearness) and the circling target; all steer before any moves.
void move_flock(scene_state* s, const path_frame& f)
{
    // The target circles once every 1.8 s, a quarter of the grid height from the centre.
    const float a = std::fmod(200.0f * f.t, 360.0f);
    const float cx = f.half_w + 0.25f * f.h * sin_deg(a);
    const float cy = f.half_h + 0.25f * f.h * cos_deg(a);
    // The flock carries on from the count, positions, velocities and strengths already in the
    // scene; it sets neither count nor strengths. The clamp bounds the loops only and leaves
    // sprite_count as it was.
    int32_t n = s->sprite_count;
    if (n > k_max_sprite_points) n = k_max_sprite_points;

    for (int32_t j = 0; j < n; ++j) {
        const float xj = s->sprite_position[j][0];
        const float yj = s->sprite_position[j][1];
        float sum = 0.0f, lx = 0.0f, ly = 0.0f;
        for (int32_t k = 0; k < n; ++k) {
            const float dx = s->sprite_position[k][0] - xj;
            const float dy = s->sprite_position[k][1] - yj;
            // Falls linearly from 1 at the point itself to 0 one grid height away: with 100 rows,
            // a neighbour 25 cells off weighs 0.75. Farther ones are skipped, as a negative weight
            // would push away and could cancel the sum.
            const float weight = 1.0f - fast_sqrt(dx * dx + dy * dy) / f.h;
            if (weight <= 0.0f) continue;
            sum += weight;
            lx += weight * s->sprite_position[k][0];
            ly += weight * s->sprite_position[k][1];
        }
        // The point itself always weighs 1, so sum is never 0.
        const float aim_x = 0.5f * (lx / sum + cx);
        const float aim_y = 0.5f * (ly / sum + cy);
        // Velocity builds up from frame to frame, so it is added to here, not replaced as in the
        // other paths.
        s->sprite_velocity[j][0] += 0.001f * f.dt * (aim_x - xj);
        s->sprite_velocity[j][1] += 0.001f * f.dt * (aim_y - yj);
    }
    // Velocities count in tens of grid heights per second: with 100 rows, 0.01 moves a point 10
    // cells a second.
    const float step = f.dt * 10.0f * f.h;
    for (int32_t j = 0; j < n; ++j) {
        s->sprite_position[j][0] += s->sprite_velocity[j][0] * step;
        s->sprite_position[j][1] += s->sprite_velocity[j][1] * step;
    }
}

void move_spiral(scene_state* s, const path_frame& f)
{
    const float a = std::fmod(200.0f * f.t, 360.0f);
    // Shrinks by 5 cells a second from half the height towards 0, then starts over; with 100 rows
    // that takes 10 s.
    const float r = 0.5f * f.h - std::fmod(5.0f * f.t, 0.5f * f.h);
    const float speed = 0.1f * r / f.h;
    place(s, 0, f.half_w + r * sin_deg(a), f.half_h + r * cos_deg(a));
    // A tangent worked out from the angle, not from displacement, so the radius starting over does
    // not blank it. It points against the point's own travel, and its size falls with the radius,
    // from 0.05 at the rim.
    set_velocity(s, 0, -speed * cos_deg(a), speed * sin_deg(a));
    s->sprite_strength[0] = 0.75f;
    s->sprite_count = 1;
}

// Reseeding with the 7.2 s period keeps centre and radius for two turns.
void move_bubble(scene_state* s, const path_frame& f)
{
    const float a = std::fmod(100.0f * f.t, 360.0f);
    // The cast drops the fraction, so the seed holds for 7.2 s: t = 10 gives 1.39, seed 1. The
    // three draws below must directly follow it in this order, or centre and radius would change
    // from frame to frame.
    random_seed(static_cast<uint32_t>(100.0f * f.t / 720.0f));
    const float cx = static_cast<float>(sprite_random(f.cols));
    const float cy = static_cast<float>(sprite_random(f.rows));
    const float r = 0.1f * static_cast<float>(sprite_random(f.cols));
    single_point(s, cx + r * sin_deg(a), cy + r * cos_deg(a));
}

void move_matrix(scene_state* s, const path_frame& f)
{
    for (int i = 0; i < 3; ++i) {
        const float lane = static_cast<float>(i + 1);
        // Positions accumulate: the three points advance 0.1, 0.2 and 0.3 grid heights a second.
        s->sprite_position[i][1] += f.h * f.dt * lane * 0.1f;
        if (s->sprite_position[i][1] > f.h) {
            // Separate statements fix the order of the draws; as arguments of one call their order
            // would be unspecified.
            const float x = static_cast<float>(sprite_random(f.cols));
            const float y = static_cast<float>(sprite_random(f.rows));
            place(s, i, x, y);
        }
        // The injected direction turns once in 1.8, 3.6 and 5.4 s for the three points,
        // independent of their movement.
        const float b = std::fmod(200.0f * f.t / lane, 360.0f);
        set_velocity(s, i, 0.025f * sin_deg(b), 0.025f * cos_deg(b));
    }
    s->sprite_count = 3;
}

// The six columns (or rows) the lines take in turn, one every 1.5 s.
constexpr float k_line_fractions[6] = {0.1f, 0.5f, 0.3f, 0.6f, 0.9f, 0.7f};

void move_line(scene_state* s, const path_frame& f, bool vertical)
{
    // Grows by 1 every 1.5 s: the whole part picks the line, the fraction is the way along it. At
    // t = 4, q is 2.67, so the line at 0.3 is two thirds done.
    const float q = f.t * 2.0f / 3.0f;
    const float across = k_line_fractions[static_cast<int32_t>(q) % 6];
    const float along = std::fmod(q, 1.0f);
    if (vertical)
        single_point(s, f.w * across, f.h * along);
    else
        single_point(s, f.w * along, f.h * across);
}

void move_sine(scene_state* s, const path_frame& f, bool vertical)
{
    const float along = std::fmod(0.2f * f.t, 1.0f);
    if (vertical)
        single_point(s, f.half_w + 0.5f * f.w * std::cos(f.t), f.h * along);
    else
        single_point(s, f.w * along, f.half_h + 0.5f * f.h * std::cos(f.t));
}

// Both amplitudes follow the height so the figure keeps its shape on wide grids.
void move_figure8(scene_state* s, const path_frame& f)
{
    // x swings twice for each swing of y, which crosses the path over itself; a full figure takes
    // 2 pi seconds.
    single_point(s, f.half_w + 0.5f * f.h * std::sin(2.0f * f.t),
                 f.half_h + 0.5f * f.h * std::cos(f.t));
}

void move_whirlpool(scene_state* s, const path_frame& f)
{
    const float a = std::fmod(200.0f * f.t, 360.0f);
    // Swings between 5 cells and half the height plus 5, so the outer point never reaches the
    // centre.
    const float r = 0.25f * f.h * (1.0f + std::sin(0.1f * f.t)) + 5.0f;
    const float speed = 0.1f * r / f.h;
    place(s, 0, f.half_w + r * sin_deg(a), f.half_h + r * cos_deg(a));
    set_velocity(s, 0, -speed * cos_deg(a), speed * sin_deg(a));
    const float b = -a;
    const float inner = r - 0.1f * f.h;
    place(s, 1, f.half_w + inner * sin_deg(b), f.half_h + inner * cos_deg(b));
    // The points circle opposite ways, yet the same formula on each one's own angle gives both the
    // same sense of rotation while inner is positive: the outer is pushed against its travel, the
    // inner along it.
    set_velocity(s, 1, -speed * cos_deg(b), speed * sin_deg(b));
    s->sprite_strength[0] = 0.75f;
    s->sprite_strength[1] = 0.75f;
    s->sprite_count = 2;
}

void move_explosions(scene_state* s, const path_frame& f)
{
    if (!f.five_per_second) {
        s->sprite_count = 0;
        return;
    }
    const float x = static_cast<float>(sprite_random(f.cols));
    const float y = static_cast<float>(sprite_random(f.rows));
    place(s, 0, x, y);
    // Ten strengths, from 0.2 to 2.0 in steps of 0.2.
    s->sprite_strength[0] = 0.2f * static_cast<float>(sprite_random(10) + 1);
    const float heading = static_cast<float>(sprite_random(360));
    set_velocity(s, 0, 0.1f * sin_deg(heading), 0.1f * cos_deg(heading));
    s->sprite_count = 1;
}

}  // namespace

void move_sprites(scene_state* scene)
{
    if (!sprites_running()) return;
    const fluid_grid* grid = scene->grid;
    // The paths divide by the height and draw modulo the grid size, so both must be positive.
    if (grid == nullptr || grid->cols <= 0 || grid->rows <= 0) return;

    // Must come before any path moves a point, since displacement_velocity measures against this
    // copy.
    std::memcpy(scene->sprite_previous, scene->sprite_position, sizeof scene->sprite_previous);

    const frame_timer* timer = g_host->timer;
    path_frame f{};
    f.cols = grid->cols;
    f.rows = grid->rows;
    f.w = static_cast<float>(grid->cols);
    f.h = static_cast<float>(grid->rows);
    f.half_w = static_cast<float>(grid->cols / 2);
    f.half_h = static_cast<float>(grid->rows / 2);
    f.t = phase_time(timer->total_time);
    // Only the flock and matrix paths integrate with dt; the others work their positions out
    // afresh from t or from random draws.
    f.dt = timer->dt;
    f.five_per_second = timer->ticks[tick_5] != 0;

    switch (scene->sprite_choice) {
    case sprite_cross: move_cross(scene, f); break;
    case sprite_flock: move_flock(scene, f); break;
    case sprite_spiral: move_spiral(scene, f); break;
    case sprite_bubble: move_bubble(scene, f); break;
    case sprite_matrix: move_matrix(scene, f); break;
    case sprite_vert_line: move_line(scene, f, true); break;
    case sprite_horz_line: move_line(scene, f, false); break;
    case sprite_vert_sine: move_sine(scene, f, true); break;
    case sprite_horz_sine: move_sine(scene, f, false); break;
    case sprite_figure8: move_figure8(scene, f); break;
    case sprite_whirlpool: move_whirlpool(scene, f); break;
    case sprite_explosions: move_explosions(scene, f); break;
    default: break;  // no kind yet
    }
}
