// Keyboard and mouse activity of the window that is drawn in. In a full-screen run
// any key, click or quick movement ends the saver; otherwise it is only recorded,
// for the fluid to be stirred and the idle time to be known.
#pragma once

#include "platform/keyboard.h"

#include <cstdint>

// The mouse lives in a 640 x 480 space with y up: 0 at the bottom edge, 480 at the top.
constexpr float k_mouse_space_width = 640.0f;
constexpr float k_mouse_space_height = 480.0f;
// A movement longer than this within one frame ends the saver, once it has run a while.
constexpr float k_saver_move_limit = 2.0f;
constexpr float k_saver_move_grace = 5.0f;  // seconds

struct input_point {
    float x, y;
};

struct keyboard_state {
    uint8_t last_character;  // of the last character message this frame, 0 if none
    int32_t last_key;        // virtual-key code of the last key-down this frame, 0 if none
    uint8_t* current;
    uint8_t* previous;
    uint8_t states_a[k_key_state_size];
    uint8_t states_b[k_key_state_size];
    keyboard_device2* device;
};

struct input_state {
    float idle_time;  // seconds without mouse-button activity
    input_point press_position;
    input_point release_position;
    input_point mouse_position;
    input_point frame_start_position;
    float move_distance;  // from the frame-start position, at the last movement
    int32_t left_pressed;
    int32_t left_held;
    int32_t left_released;
    int32_t right_pressed;
    int32_t right_held;
    int32_t right_released;
    keyboard_state* keyboard;
    keyboard_input2* direct_input;
};

// Fills a freshly allocated record; throws "no dinput", "no keyboard" or the
// out-of-memory exception.
input_state* input_setup(input_state* record);
// 1 when the message is one of input's own, 0 otherwise.
int input_message(uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void input_frame_start();
void input_poll();
void input_free(input_state* record);
