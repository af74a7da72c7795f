// The system keyboard through interfaces shaped like DirectInput 5's: an input
// object with a second interface, the system keyboard device with its second
// interface, cooperative level, data format, acquisition and a 256-byte key state
// in DirectInput key-code order.
#pragma once

#include "platform/window.h"

#include <cstdint>

// Results, with the system's values.
typedef int32_t keyboard_result;
constexpr keyboard_result di_ok = 0;
constexpr keyboard_result dierr_invalidparam = static_cast<int32_t>(0x80070057);
constexpr keyboard_result dierr_nointerface = static_cast<int32_t>(0x80004002);
constexpr keyboard_result dierr_outofmemory = static_cast<int32_t>(0x8007000E);
constexpr keyboard_result dierr_notacquired = static_cast<int32_t>(0x8007000C);
constexpr keyboard_result dierr_inputlost = static_cast<int32_t>(0x8007001E);
constexpr keyboard_result dierr_otherapphasprio = static_cast<int32_t>(0x80070005);
constexpr keyboard_result dierr_devicenotreg = static_cast<int32_t>(0x80040154);
constexpr keyboard_result dierr_olddirectxversion = static_cast<int32_t>(0x8007047E);
constexpr keyboard_result dierr_betadirectxversion = static_cast<int32_t>(0x80070481);

inline bool keyboard_failed(keyboard_result r) { return r < 0; }

// The interface version the program asks for.
constexpr uint32_t k_keyboard_interface_version = 0x0500;

struct keyboard_guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
extern const keyboard_guid k_guid_system_keyboard;

// A data format: the standard keyboard format delivers one byte per key.
struct keyboard_data_format {
    uint32_t size, object_size, flags, data_size, object_count;
};
extern const keyboard_data_format k_keyboard_format_standard;

// Cooperative levels, with the system's values.
enum keyboard_cooperation : uint32_t {
    discl_exclusive = 0x01,
    discl_nonexclusive = 0x02,
    discl_foreground = 0x04,
    discl_background = 0x08,
};

constexpr int k_key_state_size = 256;
constexpr uint8_t k_key_down = 0x80;  // a key's byte while it is held

struct keyboard_input;    // the input object
struct keyboard_input2;   // its second interface
struct keyboard_device;   // a device
struct keyboard_device2;  // its second interface

// The interfaces are counted: each query adds a reference, each release drops one,
// and the object goes with its last reference.
keyboard_result keyboard_create_input(void* instance, uint32_t version, keyboard_input** out);
keyboard_result keyboard_input_query_second(keyboard_input* input, keyboard_input2** out);
void keyboard_input_release(keyboard_input* input);
void keyboard_input2_release(keyboard_input2* input);

keyboard_result keyboard_create_device(keyboard_input2* input, const keyboard_guid* device, keyboard_device** out);
keyboard_result keyboard_device_query_second(keyboard_device* device, keyboard_device2** out);
void keyboard_device_release(keyboard_device* device);
void keyboard_device2_release(keyboard_device2* device);

keyboard_result keyboard_set_cooperative_level(keyboard_device2* device, window_handle window, uint32_t flags);
keyboard_result keyboard_set_data_format(keyboard_device2* device, const keyboard_data_format* format);
keyboard_result keyboard_acquire(keyboard_device2* device);
keyboard_result keyboard_unacquire(keyboard_device2* device);
// Writes `size` bytes of key state; on failure `data` is left as it was. A
// foreground device loses its acquisition when its window stops being active.
keyboard_result keyboard_get_state(keyboard_device2* device, uint32_t size, void* data);

// Tests stand in for the machine: while set, input objects exist only if
// `input_available`, the system keyboard only if `keyboard_attached`, and the
// keys read are `keys` (DirectInput key-code order).
struct keyboard_machine {
    bool input_available;
    bool keyboard_attached;
    uint8_t keys[k_key_state_size];
};
void keyboard_set_machine(const keyboard_machine* machine);
