// Keyboard and mouse activity of the window that is drawn in.
#pragma once

#include <cstdint>

struct input_state;

void input_frame_start();
void input_poll();
void input_free(input_state* record);
