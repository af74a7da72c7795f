// The keyboard interfaces over SDL's keyboard state, which the window layer's
// event pump keeps current.
#include "platform/keyboard.h"
#include "platform/window_internal.h"

#include <SDL.h>

#include <cstring>
#include <new>

const keyboard_guid k_guid_system_keyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// One byte per key for all 256 key codes, with relative axes (none on a keyboard).
const keyboard_data_format k_keyboard_format_standard = {24, 16, 0x00000002, k_key_state_size, k_key_state_size};

namespace {

// The versions this stand-in understands: older requests come from prereleases,
// newer ones want a later interface than it has.
constexpr uint32_t k_oldest_version = 0x0300;
constexpr uint32_t k_newest_version = 0x0700;

const keyboard_machine* g_machine;

}  // namespace

// Each object carries both of its interfaces and one reference count.
struct keyboard_input2 {
    keyboard_input* object;
};

struct keyboard_input {
    int32_t references;
    uint32_t version;
    keyboard_input2 second;
};

struct keyboard_device2 {
    keyboard_device* object;
};

struct keyboard_device {
    int32_t references;
    keyboard_device2 second;
    window_handle window;
    uint32_t cooperation;
    bool has_format;
    bool acquired;
    uint32_t acquired_serial;  // the activation serial when it was acquired
};

namespace {

bool input_available()
{
    if (g_machine) return g_machine->input_available;
    return SDL_WasInit(SDL_INIT_EVENTS) || SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

// Key presses come from the display; without one there is no keyboard.
bool keyboard_attached()
{
    if (g_machine) return g_machine->keyboard_attached;
    return window_video_ready();
}

void read_keys(uint8_t* out)
{
    if (g_machine) {
        std::memcpy(out, g_machine->keys, k_key_state_size);
        return;
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    window_dik_state(state, count, out);
}

// A foreground device has the keyboard only while its window is active, and loses
// it for good (until acquired again) once the window was not.
bool has_foreground(const keyboard_device* d)
{
    if (!(d->cooperation & discl_foreground)) return true;
    return window_active() == d->window && window_activation_serial() == d->acquired_serial;
}

}  // namespace

void keyboard_set_machine(const keyboard_machine* machine) { g_machine = machine; }

keyboard_result keyboard_create_input(void*, uint32_t version, keyboard_input** out)
{
    *out = nullptr;
    if (version < k_oldest_version) return dierr_betadirectxversion;
    if (version > k_newest_version) return dierr_olddirectxversion;
    if (!input_available()) return dierr_nointerface;
    keyboard_input* input = new (std::nothrow) keyboard_input{};
    if (!input) return dierr_outofmemory;
    input->references = 1;
    input->version = version;
    input->second.object = input;
    *out = input;
    return di_ok;
}

keyboard_result keyboard_input_query_second(keyboard_input* input, keyboard_input2** out)
{
    ++input->references;
    *out = &input->second;
    return di_ok;
}

void keyboard_input_release(keyboard_input* input)
{
    if (input && --input->references == 0) delete input;
}

void keyboard_input2_release(keyboard_input2* input)
{
    if (input) keyboard_input_release(input->object);
}

keyboard_result keyboard_create_device(keyboard_input2*, const keyboard_guid* device, keyboard_device** out)
{
    *out = nullptr;
    if (std::memcmp(device, &k_guid_system_keyboard, sizeof *device) != 0) return dierr_devicenotreg;
    if (!keyboard_attached()) return dierr_devicenotreg;
    keyboard_device* d = new (std::nothrow) keyboard_device{};
    if (!d) return dierr_outofmemory;
    d->references = 1;
    d->second.object = d;
    *out = d;
    return di_ok;
}

keyboard_result keyboard_device_query_second(keyboard_device* device, keyboard_device2** out)
{
    ++device->references;
    *out = &device->second;
    return di_ok;
}

void keyboard_device_release(keyboard_device* device)
{
    if (device && --device->references == 0) delete device;
}

void keyboard_device2_release(keyboard_device2* device)
{
    if (device) keyboard_device_release(device->object);
}

keyboard_result keyboard_set_cooperative_level(keyboard_device2* device, window_handle window, uint32_t flags)
{
    const bool exclusive = flags & discl_exclusive, nonexclusive = flags & discl_nonexclusive;
    const bool foreground = flags & discl_foreground, background = flags & discl_background;
    if (exclusive == nonexclusive || foreground == background || !window) return dierr_invalidparam;
    keyboard_device* d = device->object;
    d->window = window;
    d->cooperation = flags;
    return di_ok;
}

keyboard_result keyboard_set_data_format(keyboard_device2* device, const keyboard_data_format* format)
{
    keyboard_device* d = device->object;
    if (d->acquired) return dierr_invalidparam;  // the format is fixed while acquired
    if (std::memcmp(format, &k_keyboard_format_standard, sizeof *format) != 0) return dierr_invalidparam;
    d->has_format = true;
    return di_ok;
}

keyboard_result keyboard_acquire(keyboard_device2* device)
{
    keyboard_device* d = device->object;
    if (!d->has_format || !d->window) return dierr_invalidparam;
    if ((d->cooperation & discl_foreground) && window_active() != d->window) return dierr_otherapphasprio;
    d->acquired = true;
    d->acquired_serial = window_activation_serial();
    return di_ok;
}

keyboard_result keyboard_unacquire(keyboard_device2* device)
{
    device->object->acquired = false;
    return di_ok;
}

keyboard_result keyboard_get_state(keyboard_device2* device, uint32_t size, void* data)
{
    keyboard_device* d = device->object;
    if (size != k_key_state_size) return dierr_invalidparam;
    if (!d->acquired) return dierr_notacquired;
    if (!has_foreground(d)) {
        d->acquired = false;
        return dierr_inputlost;
    }
    read_keys(static_cast<uint8_t*>(data));
    return di_ok;
}
