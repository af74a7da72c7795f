/*
 * Checks the DirectInput-style keyboard against a simulated machine: which versions, devices,
 * levels and formats are refused, and how a foreground device loses the keyboard and gets it back.
 * The fixture installs a keyboard_machine and an active window number; tests change these two to
 * play unplugged hardware, held keys or a switch to another window. A device needs its level and
 * format set before it is acquired, and must be acquired before its state is read. Off Windows,
 * the translation from SDL scancodes is checked as well.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
#include "platform/window_internal.h"

#include <SDL.h>
#endif

namespace {

// A keyboard stood in for the machine, with its window as the active one.
class keyboard_seam : public testing::Test {
protected:
    void SetUp() override
    {
        // Input available, a keyboard attached and no key down.
        machine = keyboard_machine{true, true, {}};
        // The seam is given the address of a fixture member, so TearDown must take it away before
        // the fixture is destroyed.
        keyboard_set_machine(&machine);
        window_set_active(k_window);
    }
    void TearDown() override
    {
        keyboard_set_machine(nullptr);
        window_set_active(0);
    }

    // The set-up the program does: version 5, second interfaces, the system keyboard.
    keyboard_device2* open_keyboard(uint32_t cooperation)
    {
        // Each first interface is released as soon as the second has been queried, which keeps the
        // object alive. The caller ends up owning two references, the returned device and the
        // input member, and releases both.
        keyboard_input* first = nullptr;
        EXPECT_EQ(keyboard_create_input(nullptr, k_keyboard_interface_version, &first), di_ok);
        EXPECT_EQ(keyboard_input_query_second(first, &input), di_ok);
        keyboard_input_release(first);
        keyboard_device* device = nullptr;
        EXPECT_EQ(keyboard_create_device(input, &k_guid_system_keyboard, &device), di_ok);
        keyboard_device2* second = nullptr;
        EXPECT_EQ(keyboard_device_query_second(device, &second), di_ok);
        keyboard_device_release(device);
        EXPECT_EQ(keyboard_set_cooperative_level(second, k_window, cooperation), di_ok);
        EXPECT_EQ(keyboard_set_data_format(second, &k_keyboard_format_standard), di_ok);
        return second;
    }

    // Just a number to compare with the active window; no real window stands behind it.
    static constexpr window_handle k_window = 0x7001;
    keyboard_machine machine;
    keyboard_input2* input = nullptr;
};

TEST_F(keyboard_seam, creation_by_version_and_machine)
{
    // Version 0x0200 is below the accepted range and 0x0800 above it, and each side has its own
    // error. Neither touches the output pointer.
    keyboard_input* in = nullptr;
    EXPECT_EQ(keyboard_create_input(nullptr, 0x0200, &in), dierr_betadirectxversion);
    EXPECT_EQ(keyboard_create_input(nullptr, 0x0800, &in), dierr_olddirectxversion);
    EXPECT_EQ(in, nullptr);
    machine.input_available = false;
    EXPECT_TRUE(keyboard_failed(keyboard_create_input(nullptr, 0x0500, &in)));
    machine.input_available = true;
    ASSERT_EQ(keyboard_create_input(nullptr, 0x0500, &in), di_ok);
    keyboard_input2* second = nullptr;
    ASSERT_EQ(keyboard_input_query_second(in, &second), di_ok);
    keyboard_input_release(in);  // the second interface keeps the object

    keyboard_device* device = nullptr;
    // A well-formed identifier of a device other than the keyboard. It gets the same error as the
    // right identifier does when no keyboard is attached.
    const keyboard_guid mouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    EXPECT_EQ(keyboard_create_device(second, &mouse, &device), dierr_devicenotreg);
    machine.keyboard_attached = false;
    EXPECT_EQ(keyboard_create_device(second, &k_guid_system_keyboard, &device), dierr_devicenotreg);
    EXPECT_EQ(device, nullptr);
    keyboard_input2_release(second);
}

TEST_F(keyboard_seam, levels_and_formats_that_are_refused)
{
    keyboard_device2* d = open_keyboard(discl_nonexclusive | discl_foreground);
    // Three ways to be refused: both exclusive and nonexclusive, neither foreground nor
    // background, and no window.
    EXPECT_EQ(keyboard_set_cooperative_level(d, k_window, discl_exclusive | discl_nonexclusive | discl_foreground),
              dierr_invalidparam);
    EXPECT_EQ(keyboard_set_cooperative_level(d, k_window, discl_nonexclusive), dierr_invalidparam);
    EXPECT_EQ(keyboard_set_cooperative_level(d, 0, discl_nonexclusive | discl_foreground), dierr_invalidparam);
    // The standard format with a single field changed, so the size alone causes the refusal.
    keyboard_data_format other = k_keyboard_format_standard;
    other.data_size = 16;
    EXPECT_EQ(keyboard_set_data_format(d, &other), dierr_invalidparam);
    uint8_t small[16];
    // Succeeds because the refused calls left the level and format set by open_keyboard in force.
    ASSERT_EQ(keyboard_acquire(d), di_ok);
    EXPECT_EQ(keyboard_get_state(d, sizeof small, small), dierr_invalidparam);
    EXPECT_EQ(keyboard_set_data_format(d, &k_keyboard_format_standard), dierr_invalidparam) << "fixed while acquired";
    keyboard_device2_release(d);
    keyboard_input2_release(input);
}

TEST_F(keyboard_seam, foreground_state_is_read_lost_and_reacquired)
{
    keyboard_device2* d = open_keyboard(discl_nonexclusive | discl_foreground);
    uint8_t state[k_key_state_size];
    // The filler is neither 0 nor the value of a held key, so any write to the buffer shows.
    std::memset(state, 0x55, sizeof state);
    EXPECT_EQ(keyboard_get_state(d, sizeof state, state), dierr_notacquired);
    EXPECT_EQ(state[0], 0x55) << "a failed read leaves the buffer alone";

    machine.keys[0x1E] = k_key_down;  // A
    ASSERT_EQ(keyboard_acquire(d), di_ok);
    ASSERT_EQ(keyboard_get_state(d, sizeof state, state), di_ok);
    EXPECT_EQ(state[0x1E], k_key_down);
    // A key that is up is written as 0, not left at the filler.
    EXPECT_EQ(state[0x30], 0);

    // Another window in front, then ours again: the device lost the keyboard in between.
    window_set_active(0x7002);
    EXPECT_EQ(keyboard_acquire(d), dierr_otherapphasprio);
    window_set_active(k_window);
    std::memset(state, 0x55, sizeof state);
    // The loss is reported once, although our window is in front again. After that the device
    // simply counts as not acquired until the next acquire, and neither read writes to the buffer.
    EXPECT_EQ(keyboard_get_state(d, sizeof state, state), dierr_inputlost);
    EXPECT_EQ(keyboard_get_state(d, sizeof state, state), dierr_notacquired);
    EXPECT_EQ(state[0x1E], 0x55);
    ASSERT_EQ(keyboard_acquire(d), di_ok);
    EXPECT_EQ(keyboard_get_state(d, sizeof state, state), di_ok);
    EXPECT_EQ(state[0x1E], k_key_down);

    keyboard_unacquire(d);
    EXPECT_EQ(keyboard_get_state(d, sizeof state, state), dierr_notacquired);
    keyboard_device2_release(d);
    keyboard_input2_release(input);
}

#ifndef _WIN32
TEST(keyboard_codes, sdl_keys_in_directinput_order)
{
    uint8_t sdl[SDL_NUM_SCANCODES] = {};
    sdl[SDL_SCANCODE_ESCAPE] = 1;
    sdl[SDL_SCANCODE_Z] = 1;
    sdl[SDL_SCANCODE_RCTRL] = 1;
    sdl[SDL_SCANCODE_KP_ENTER] = 1;
    sdl[SDL_SCANCODE_UP] = 1;
    uint8_t dik[k_key_state_size];
    window_dik_state(sdl, SDL_NUM_SCANCODES, dik);
    // Exactly five codes for five keys: none lost, none doubled. The array starts uninitialised,
    // so the count also needs every other byte to be written.
    int down = 0;
    for (uint8_t b : dik) down += b == k_key_down;
    EXPECT_EQ(down, 5);
    EXPECT_EQ(dik[0x01], k_key_down);
    EXPECT_EQ(dik[0x2C], k_key_down);
    // The extended keys have the high bit added to the code of their plain twin: right Ctrl is
    // 0x1D + 0x80 = 0x9D, keypad Enter 0x1C + 0x80 = 0x9C.
    EXPECT_EQ(dik[0x9D], k_key_down);
    EXPECT_EQ(dik[0x9C], k_key_down);
    EXPECT_EQ(dik[0xC8], k_key_down);

    EXPECT_EQ(window_key_codes(SDL_SCANCODE_Q).virtual_key, 'Q');
    EXPECT_EQ(window_key_codes(SDL_SCANCODE_Q).dik, 0x10);
    // Left Shift gives the general Shift virtual key. The 0x10 above is Q in the other numbering,
    // so the two don't clash.
    EXPECT_EQ(window_key_codes(SDL_SCANCODE_LSHIFT).virtual_key, 0x10);
    // A scancode outside the table gives 0 instead of reading before its start.
    EXPECT_EQ(window_key_codes(-1).virtual_key, 0);
}

#endif  // !_WIN32

}  // namespace
