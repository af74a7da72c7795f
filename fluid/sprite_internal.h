// Helpers shared by the sprite files.
#pragma once

#include <cstdint>

constexpr float k_radians_per_degree = 3.14159265358979f / 180.0f;

// A draw of the thread's generator modulo n; 0 for an empty range, which
// still takes its draw so that the sequence keeps its order.
int sprite_random(int n);

// Truncates a point position to its cell, keeping far-off and broken
// positions off every grid.
int32_t sprite_cell(float position);
