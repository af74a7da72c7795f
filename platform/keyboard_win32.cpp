// The keyboard interfaces over DirectInput 5: each of ours wraps one interface
// pointer the system gave, and its results pass through as they come. While a
// test stands in for the machine (keyboard_set_machine) the objects made are
// stand-ins that follow the same rules as on Linux.
#define DIRECTINPUT_VERSION 0x0500
#include "platform/keyboard.h"
#include "platform/win32_links.h"
#include "platform/window_win32_internal.h"

#include <dinput.h>

#include <cstring>
#include <new>

const keyboard_guid k_guid_system_keyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// One byte per key for all 256 key codes, with relative axes (none on a keyboard):
// DirectInput's own standard keyboard format.
const keyboard_data_format k_keyboard_format_standard = {24, 16, 0x00000002, k_key_state_size, k_key_state_size};

// to_guid copies the bytes straight across, which needs both types to be equally large.
static_assert(sizeof(keyboard_guid) == sizeof(GUID), "a keyboard_guid is a GUID");

namespace {

// The versions the stand-in understands, as DirectInput 5 would answer.
constexpr uint32_t k_oldest_version = 0x0300;
constexpr uint32_t k_newest_version = 0x0700;

// Borrowed, not copied: the machine must outlive its use here, and a change to its keys shows in
// the next keyboard_get_state. While null, new inputs come from DirectInput.
const keyboard_machine* g_machine;

// A stand-in object, shared by its two interfaces.
struct stand_in_input {
    // One for each wrapper that points here. It is a plain integer, so wrappers sharing an object
    // must not be queried or released on two threads at once.
    int32_t references;
};

// Starts with no window, no format and not acquired, so keyboard_acquire refuses until both have
// been set.
struct stand_in_device {
    int32_t references;
    window_handle window;
    uint32_t cooperation;
    bool has_format;
    bool acquired;
    uint32_t acquired_serial;  // the activation serial when it was acquired
};

}  // namespace

// After a successful creation exactly one of the two pointers is set, here and in the three
// wrappers below, and that decides which path each call takes.
struct keyboard_input {
    IDirectInputA* system;
    stand_in_input* stand_in;
};

struct keyboard_input2 {
    IDirectInput2A* system;
    stand_in_input* stand_in;
};

struct keyboard_device {
    IDirectInputDeviceA* system;
    stand_in_device* stand_in;
};

struct keyboard_device2 {
    IDirectInputDevice2A* system;
    stand_in_device* stand_in;
};

namespace {

// Accepts null, which is what the wrappers of real system objects hold, so the release functions
// can call it without a test.
void drop(stand_in_input* s)
{
    if (s && --s->references == 0) delete s;
}

void drop(stand_in_device* s)
{
    if (s && --s->references == 0) delete s;
}

GUID to_guid(const keyboard_guid& g)
{
    GUID out;
    std::memcpy(&out, &g, sizeof out);
    return out;
}

// A foreground stand-in has the keyboard only while its window is active, and
// loses it for good (until acquired again) once the window was not.
bool has_foreground(const stand_in_device* d)
{
    if (!(d->cooperation & discl_foreground)) return true;
    // Being active now is not enough. If the device was acquired at serial 4 and the serial has
    // since become 5, it has lost the keyboard even though its window is active again.
    return window_active() == d->window && window_win32_activation_serial() == d->acquired_serial;
}

}  // namespace

void keyboard_set_machine(const keyboard_machine* machine) { g_machine = machine; }

keyboard_result keyboard_create_input(void* instance, uint32_t version, keyboard_input** out)
{
    *out = nullptr;
    keyboard_input* input = new (std::nothrow) keyboard_input{};
    if (!input) return dierr_outofmemory;
    if (g_machine) {
        keyboard_result r = di_ok;
        if (version < k_oldest_version) r = dierr_betadirectxversion;
        else if (version > k_newest_version) r = dierr_olddirectxversion;
        else if (!g_machine->input_available) r = dierr_nointerface;
        else if (!(input->stand_in = new (std::nothrow) stand_in_input{1})) r = dierr_outofmemory;
        if (keyboard_failed(r)) {
            delete input;
            return r;
        }
        *out = input;
        return di_ok;
    }
    HINSTANCE module = instance ? static_cast<HINSTANCE>(instance) : window_win32_instance();
    const HRESULT r = DirectInputCreateA(module, version, &input->system, nullptr);
    // A success code without an object is turned into an error, so callers never receive a wrapper
    // with nothing in it.
    if (FAILED(r) || !input->system) {
        delete input;
        return FAILED(r) ? r : dierr_nointerface;
    }
    *out = input;
    return di_ok;
}

// Each call returns a new wrapper with its own reference, so each needs its own
// keyboard_input2_release. The first and second interfaces can be released in either order.
keyboard_result keyboard_input_query_second(keyboard_input* input, keyboard_input2** out)
{
    *out = nullptr;
    keyboard_input2* second = new (std::nothrow) keyboard_input2{};
    if (!second) return dierr_outofmemory;
    if (input->stand_in) {
        second->stand_in = input->stand_in;
        ++second->stand_in->references;
    } else {
        const HRESULT r =
            input->system->QueryInterface(IID_IDirectInput2A, reinterpret_cast<void**>(&second->system));
        if (FAILED(r)) {
            delete second;
            return r;
        }
    }
    *out = second;
    return di_ok;
}

void keyboard_input_release(keyboard_input* input)
{
    if (!input) return;
    if (input->system) input->system->Release();
    drop(input->stand_in);
    delete input;
}

void keyboard_input2_release(keyboard_input2* input)
{
    if (!input) return;
    if (input->system) input->system->Release();
    drop(input->stand_in);
    delete input;
}

keyboard_result keyboard_create_device(keyboard_input2* input, const keyboard_guid* device, keyboard_device** out)
{
    *out = nullptr;
    keyboard_device* d = new (std::nothrow) keyboard_device{};
    if (!d) return dierr_outofmemory;
    if (input->stand_in) {
        keyboard_result r = di_ok;
        if (std::memcmp(device, &k_guid_system_keyboard, sizeof *device) != 0) r = dierr_devicenotreg;
        else if (!g_machine || !g_machine->keyboard_attached) r = dierr_devicenotreg;
        else if (!(d->stand_in = new (std::nothrow) stand_in_device{})) r = dierr_outofmemory;
        if (keyboard_failed(r)) {
            delete d;
            return r;
        }
        d->stand_in->references = 1;
        *out = d;
        return di_ok;
    }
    const HRESULT r = input->system->CreateDevice(to_guid(*device), &d->system, nullptr);
    if (FAILED(r) || !d->system) {
        delete d;
        return FAILED(r) ? r : dierr_devicenotreg;
    }
    *out = d;
    return di_ok;
}

keyboard_result keyboard_device_query_second(keyboard_device* device, keyboard_device2** out)
{
    *out = nullptr;
    keyboard_device2* second = new (std::nothrow) keyboard_device2{};
    if (!second) return dierr_outofmemory;
    if (device->stand_in) {
        second->stand_in = device->stand_in;
        ++second->stand_in->references;
    } else {
        const HRESULT r =
            device->system->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&second->system));
        if (FAILED(r)) {
            delete second;
            return r;
        }
    }
    *out = second;
    return di_ok;
}

void keyboard_device_release(keyboard_device* device)
{
    if (!device) return;
    if (device->system) device->system->Release();
    drop(device->stand_in);
    delete device;
}

void keyboard_device2_release(keyboard_device2* device)
{
    if (!device) return;
    if (device->system) {
        // Other wrappers may keep the system's device alive after this release, so the keyboard is
        // given up explicitly instead of staying acquired until the last one goes.
        device->system->Unacquire();
        device->system->Release();
    }
    drop(device->stand_in);
    delete device;
}

keyboard_result keyboard_set_cooperative_level(keyboard_device2* device, window_handle window, uint32_t flags)
{
    if (device->system) {
        const HRESULT r = device->system->SetCooperativeLevel(window_win32_hwnd(window), flags);
        win32_rethrow_parked();
        return r;
    }
    const bool exclusive = flags & discl_exclusive, nonexclusive = flags & discl_nonexclusive;
    const bool foreground = flags & discl_foreground, background = flags & discl_background;
    // Exactly one flag of each pair must be set. 0x06, nonexclusive and foreground, passes; 0x03
    // names both of the first pair and 0x01 none of the second, so both are refused.
    if (exclusive == nonexclusive || foreground == background || !window) return dierr_invalidparam;
    stand_in_device* d = device->stand_in;
    d->window = window;
    d->cooperation = flags;
    return di_ok;
}

keyboard_result keyboard_set_data_format(keyboard_device2* device, const keyboard_data_format* format)
{
    // The one format the program uses is the system's own keyboard format.
    if (std::memcmp(format, &k_keyboard_format_standard, sizeof *format) != 0) return dierr_invalidparam;
    // The caller's structure has only the five header numbers and no table of objects, which
    // DirectInput needs, so its own complete format is passed once the header has matched.
    if (device->system) return device->system->SetDataFormat(&c_dfDIKeyboard);
    stand_in_device* d = device->stand_in;
    if (d->acquired) return dierr_invalidparam;  // the format is fixed while acquired
    d->has_format = true;
    return di_ok;
}

keyboard_result keyboard_acquire(keyboard_device2* device)
{
    if (device->system) {
        const HRESULT r = device->system->Acquire();
        win32_rethrow_parked();
        return r;
    }
    stand_in_device* d = device->stand_in;
    if (!d->has_format || !d->window) return dierr_invalidparam;
    // Background devices skip this test and can be acquired whichever window is active.
    if ((d->cooperation & discl_foreground) && window_active() != d->window) return dierr_otherapphasprio;
    d->acquired = true;
    // has_foreground compares against this value, so acquiring again after a loss takes the
    // current serial and makes the device readable once more.
    d->acquired_serial = window_win32_activation_serial();
    return di_ok;
}

keyboard_result keyboard_unacquire(keyboard_device2* device)
{
    if (device->system) return device->system->Unacquire();
    device->stand_in->acquired = false;
    return di_ok;
}

keyboard_result keyboard_get_state(keyboard_device2* device, uint32_t size, void* data)
{
    // Tested before the mode is chosen, so both kinds of device refuse a wrong size in the same
    // way, acquired or not.
    if (size != k_key_state_size) return dierr_invalidparam;
    if (device->system) {
        // Read aside, so a failure leaves the caller's buffer as it was.
        uint8_t keys[k_key_state_size];
        const HRESULT r = device->system->GetDeviceState(sizeof keys, keys);
        if (FAILED(r)) return r;
        std::memcpy(data, keys, sizeof keys);
        return r;
    }
    stand_in_device* d = device->stand_in;
    if (!d->acquired) return dierr_notacquired;
    if (!has_foreground(d)) {
        // The loss is reported once: this call returns dierr_inputlost and later ones
        // dierr_notacquired, until keyboard_acquire succeeds again.
        d->acquired = false;
        return dierr_inputlost;
    }
    // A machine taken away since leaves a keyboard with no key held.
    if (g_machine) std::memcpy(data, g_machine->keys, k_key_state_size);
    else std::memset(data, 0, k_key_state_size);
    return di_ok;
}
