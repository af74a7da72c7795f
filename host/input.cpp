/*
 * Keeps the mouse and keyboard state of the drawing window in one record, reached through
 * g_host->input. In each pass of the frame loop, input_frame_start clears the last frame's events,
 * input_message records the new ones as they are dispatched, and input_poll then reads the whole
 * key state just before drawing. In a full-screen run without a host, input_message ends the saver
 * instead of recording keys and buttons. input_setup must come first, and input_free takes back
 * what it built.
 */
#include "host/input.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/fast_sqrt.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"

#include <cstring>

namespace {

// A null keyboard is accepted, as a record whose setup stopped early has none. The device is
// unacquired before its last use here, the release.
void release_keyboard(keyboard_state* keyboard)
{
    if (!keyboard) return;
    if (keyboard->device) {
        keyboard_unacquire(keyboard->device);
        keyboard_device2_release(keyboard->device);
    }
    delete keyboard;
}

// ---------------------------------------------------------------------------
// keyboard_setup: the system keyboard, non-exclusive and only while our window is
// in front. It is acquired by the first poll, not here.
keyboard_state* keyboard_setup(keyboard_input2* direct_input)
{
    log_info("Initiailzing Keyboard...");
    keyboard_state* keyboard = new keyboard_state{};
    // These point into the record's own arrays, so a keyboard_state must not be copied by value:
    // the copy would still point at the original's buffers.
    keyboard->current = keyboard->states_a;
    keyboard->previous = keyboard->states_b;

    keyboard_device* first = nullptr;
    // The first interface serves just to obtain the second one, which is kept, and is released on
    // both paths. On failure the record is deleted before the throw because no caller holds it
    // yet.
    if (keyboard_failed(keyboard_create_device(direct_input, &k_guid_system_keyboard, &first)) ||
        keyboard_failed(keyboard_device_query_second(first, &keyboard->device))) {
        keyboard_device_release(first);
        delete keyboard;
        throw "no keyboard";
    }
    keyboard_device_release(first);

    // The level is tied to the main window, which must therefore exist by now. The data format is
    // set only if the level was accepted; failure of either does not stop the setup.
    if (!keyboard_failed(keyboard_set_cooperative_level(keyboard->device, g_host->main_window,
                                                        discl_nonexclusive | discl_foreground)))
        keyboard_set_data_format(keyboard->device, &k_keyboard_format_standard);
    return keyboard;
}

// In a full-screen run the user's touch ends it; the record is gone afterwards.
void end_saver() { window_destroy(g_host->main_window); }

}  // namespace

// ---------------------------------------------------------------------------
// input_setup
input_state* input_setup(input_state* record)
{
    // Zeroing puts the mouse at (0, 0) with no button down, and leaves the keyboard pointer null
    // until its setup succeeds.
    std::memset(record, 0, sizeof *record);
    keyboard_input* first = nullptr;
    if (keyboard_failed(keyboard_create_input(g_host->instance, k_keyboard_interface_version, &first)))
        throw "no dinput";
    log_info("Querying IID_IDirectInput2");
    if (keyboard_failed(keyboard_input_query_second(first, &record->direct_input))) {
        log_info("Failed to query IID_IDirectInput2");
        keyboard_input_release(first);
        throw "no dinput";
    }
    keyboard_input_release(first);
    record->keyboard = keyboard_setup(record->direct_input);
    return record;
}

// ---------------------------------------------------------------------------
// input_message
int input_message(uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // The record and its keyboard are used without a check, so input must be set up before such
    // messages arrive.
    host_settings* h = g_host;
    input_state* in = h->input;
    // Under a screen-saver host this is false even in saver mode, so input is merely recorded and
    // the host decides when to end.
    const bool saver = h->mode == run_saver && !h->hosted;
    switch (message) {
    case wm_keydown:
        if (saver) end_saver();
        else in->keyboard->last_key = static_cast<int32_t>(wparam);
        return 1;
    case wm_char:
        if (saver) end_saver();
        else in->keyboard->last_character = static_cast<uint8_t>(wparam & 0xFF);
        return 1;
    case wm_mousemove: {
        const float x = static_cast<float>(low_word(lparam));
        const float y = static_cast<float>(high_word(lparam));
        // Client pixels are scaled to the fixed mouse space and y is flipped. With a 1280 x 720
        // back buffer, pixel (320, 180) becomes x = 320 / 1280 * 640 = 160 and y = 480 - 180 / 720
        // * 480 = 360.
        in->mouse_position.x = x / static_cast<float>(h->back_buffer_width) * k_mouse_space_width;
        in->mouse_position.y =
            k_mouse_space_height - y / static_cast<float>(h->back_buffer_height) * k_mouse_space_height;
        // The distance is measured from where the frame began, not from the last message, so
        // several small moves within a frame add up but a slow drift over many frames does not. An
        // offset of (2, 1) gives about 2.24 and passes the limit of 2; (1.5, 1) gives about 1.8
        // and does not.
        const float dx = in->mouse_position.x - in->frame_start_position.x;
        const float dy = in->mouse_position.y - in->frame_start_position.y;
        in->move_distance = fast_sqrt(dx * dx + dy * dy);
        // The position starts at (0, 0), so the first movement message can look like a long jump;
        // the grace period keeps that from ending a run just begun. Ending comes last because the
        // record may not be touched afterwards.
        if (saver && in->move_distance > k_saver_move_limit && h->timer->total_time > k_saver_move_grace) end_saver();
        return 1;
    }
    case wm_lbuttondown:
        if (saver) end_saver();
        else {
            in->left_pressed = 1;
            in->left_held = 1;
            // The press takes the position of the last movement message; this message's own
            // coordinates are not read.
            in->press_position = in->mouse_position;
        }
        return 1;
    case wm_lbuttonup:
        if (saver) end_saver();
        else {
            in->left_held = 0;
            in->left_released = 1;
            in->release_position = in->mouse_position;
        }
        return 1;
    case wm_rbuttondown:
        if (saver) end_saver();
        else {
            in->right_held = 1;
            in->right_pressed = 1;
            // Both buttons share the one press position, so the later press overwrites the
            // earlier.
            in->press_position = in->mouse_position;
        }
        return 1;
    case wm_rbuttonup:
        if (saver) end_saver();
        else {
            in->right_held = 0;
            in->right_released = 1;
            in->release_position = in->mouse_position;
        }
        return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// input_frame_start: events last one frame; a held button keeps the idle time at 0.
void input_frame_start()
{
    input_state* in = g_host->input;
    if (!in) return;
    // The timer is updated later in the same pass, so this dt belongs to the frame before.
    in->idle_time += g_host->timer->dt;
    // The pressed flags are tested beside the held ones because a click that goes down and up
    // within one frame leaves no button held. The test must come before they are cleared below.
    if (in->left_pressed || in->right_pressed || in->left_held || in->right_held) in->idle_time = 0.0f;
    in->frame_start_position = in->mouse_position;
    in->move_distance = 0.0f;
    in->left_pressed = 0;
    in->right_pressed = 0;
    in->left_released = 0;
    in->right_released = 0;
    in->keyboard->last_character = 0;
    in->keyboard->last_key = 0;
}

// ---------------------------------------------------------------------------
// input_poll: the key state while our window is in front; otherwise nothing is
// the user's doing here, and the held buttons are all that stays.
void input_poll()
{
    input_state* in = g_host->input;
    if (!in) return;
    keyboard_state* keyboard = in->keyboard;
    if (window_active() == g_host->main_window) {
        // The two buffers swap roles, so the last key state becomes the previous one without a
        // copy and the new state overwrites the older.
        uint8_t* const older = keyboard->current;
        keyboard->current = keyboard->previous;
        keyboard->previous = older;
        const keyboard_result r = keyboard_get_state(keyboard->device, k_key_state_size, keyboard->current);
        // A lost or not yet acquired keyboard is acquired here, but the read is not repeated; the
        // next poll tries again.
        if (r == dierr_inputlost || r == dierr_notacquired) keyboard_acquire(keyboard->device);
        return;
    }
    in->idle_time = 0.0f;
    in->left_pressed = 0;
    in->right_pressed = 0;
    in->left_released = 0;
    in->right_released = 0;
    // Both buffers are cleared, so no key seems to be down, or just let go, when the window comes
    // back to the front.
    std::memset(keyboard->states_a, 0, sizeof keyboard->states_a);
    std::memset(keyboard->states_b, 0, sizeof keyboard->states_b);
}

// ---------------------------------------------------------------------------
// input_free: the keyboard and the input object go with the record.
void input_free(input_state* record)
{
    if (!record) return;
    // The keyboard device goes before the input object that created it, and the record goes last
    // because both are reached through it.
    release_keyboard(record->keyboard);
    keyboard_input2_release(record->direct_input);
    mem_free(record);
}
