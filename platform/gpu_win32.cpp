// The Direct3D object and the device's life over the real Direct3D 9: creation on
// the caller's window or on a hidden one of our own (offscreen), the presentation
// rules of Direct3D 9, Reset, scenes, Present and reading the back buffer.
#include "platform/gpu_win32.h"

#include <cstring>
#include <new>

// Carries a Direct3D 9 device from creation to release and hands its picture back as 32-bit
// pixels. gpu_create_device checks the caller's presentation parameters, finds or makes a window,
// converts the parameters with to_d3d and stores what the runtime chose through from_d3d;
// gpu_reset takes the same path on a living device. The stored parameters then answer the size
// queries and decide which clears are allowed. An offscreen device needs gpu_set_offscreen_size
// called first, since its hidden window takes its size from these two globals. The in_scene flag
// keeps gpu_reset out while a scene is open.
static uint32_t g_offscreen_width;
static uint32_t g_offscreen_height;

// Only stores the size: a hidden window that already exists keeps its old one until the next
// gpu_reset fits it.
void gpu_set_offscreen_size(uint32_t width, uint32_t height)
{
    g_offscreen_width = width;
    g_offscreen_height = height;
}

// ---------------------------------------------------------------------------
// Direct3D object

// Only the version the seam serves: a runtime that takes others (Wine's) would
// give an object this code was not written for.
gpu_d3d* gpu_create_d3d(uint32_t sdk_version)
{
    if (sdk_version != gpu_sdk_version) return nullptr;
    IDirect3D9* d3d = Direct3DCreate9(sdk_version);
    if (!d3d) return nullptr;
    gpu_d3d* out = new (std::nothrow) gpu_d3d{};
    if (!out) {
        // The wrapper would have owned this reference; without one it has to be dropped here.
        d3d->Release();
        return nullptr;
    }
    out->d3d = d3d;
    return out;
}

void gpu_release_d3d(gpu_d3d* d3d)
{
    if (!d3d) return;
    d3d->d3d->Release();
    delete d3d;
}

// The runtime's own result is passed through. A caller that gives no quality_levels gets a null
// passed on in its place, and otherwise the count starts at 0, so no uninitialised number reaches
// the caller.
gpu_result gpu_check_device_multisample_type(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type,
                                             uint32_t surface_format, int32_t windowed, uint32_t multisample_type,
                                             uint32_t* quality_levels)
{
    if (!d3d) return gpu_err_invalid_call;
    DWORD levels = 0;
    const HRESULT r = d3d->d3d->CheckDeviceMultiSampleType(
        adapter, static_cast<D3DDEVTYPE>(device_type), static_cast<D3DFORMAT>(surface_format), windowed,
        static_cast<D3DMULTISAMPLE_TYPE>(multisample_type), quality_levels ? &levels : nullptr);
    if (quality_levels) *quality_levels = levels;
    return r;
}

// ---------------------------------------------------------------------------
// The hidden window a device without one draws into

static const char* const k_offscreen_class = "wavelume offscreen target";

// Registration is tried once per process and its answer kept, so a failure is not retried by later
// devices. A class that already exists under this name counts as success.
static bool register_offscreen_class()
{
    static std::once_flag once;
    static bool registered;
    std::call_once(once, [] {
        WNDCLASSA c{};
        c.lpfnWndProc = DefWindowProcA;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = k_offscreen_class;
        registered = RegisterClassA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    });
    return registered;
}

// A pop-up has no frame: its window size is its client size.
static HWND create_offscreen_window()
{
    // Either dimension at 0 means no size was set; the null returned here becomes
    // gpu_err_invalid_call in gpu_create_device. The window is created without WS_VISIBLE, so it
    // stays off the screen.
    if (g_offscreen_width == 0 || g_offscreen_height == 0 || !register_offscreen_class()) return nullptr;
    return CreateWindowExA(0, k_offscreen_class, "", WS_POPUP, 0, 0, static_cast<int>(g_offscreen_width),
                           static_cast<int>(g_offscreen_height), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Called before Reset, so that a back buffer asked for as 0 by 0 takes its size from the new
// client area. With no size set the window stays as it is. SWP_NOMOVE makes the two zero
// coordinates meaningless.
static void fit_offscreen_window(HWND window)
{
    if (g_offscreen_width == 0 || g_offscreen_height == 0) return;
    SetWindowPos(window, nullptr, 0, 0, static_cast<int>(g_offscreen_width), static_cast<int>(g_offscreen_height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// Presentation parameters

// What Direct3D 9 refuses even where a lenient runtime (Wine's) takes it: a
// multisampled back buffer is only for the discard swap effect and is never
// lockable, and the copy effect has one back buffer.
static bool present_params_allowed(const gpu_present_params* p)
{
    // The range test relies on the discard, flip and copy effects being numbered in that order, as
    // Direct3D numbers them.
    if (p->swap_effect < gpu_swap_discard || p->swap_effect > gpu_swap_copy) return false;
    if (p->back_buffer_count > D3DPRESENT_BACK_BUFFERS_MAX) return false;
    // A count of 0 passes, since Direct3D takes it as 1. So copy with 0 or 1 back buffers is
    // accepted and copy with 2 is refused, while discard with 2 goes through.
    if (p->swap_effect == gpu_swap_copy && p->back_buffer_count > 1) return false;
    if (p->multisample_type != gpu_multisample_none) {
        if (p->swap_effect != gpu_swap_discard) return false;
        if (p->flags & gpu_presentflag_lockable_backbuffer) return false;
    }
    return true;
}

// Formats, swap effects, sample types and flags are cast or copied without a table, so the seam's
// constants must keep Direct3D's numbers. The window comes in separately because the parameters
// hold a window_handle, not an HWND.
static D3DPRESENT_PARAMETERS to_d3d(const gpu_present_params* p, HWND window)
{
    D3DPRESENT_PARAMETERS d{};
    d.BackBufferWidth = p->back_buffer_width;
    d.BackBufferHeight = p->back_buffer_height;
    d.BackBufferFormat = static_cast<D3DFORMAT>(p->back_buffer_format);
    d.BackBufferCount = p->back_buffer_count;
    d.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(p->multisample_type);
    d.MultiSampleQuality = p->multisample_quality;
    d.SwapEffect = static_cast<D3DSWAPEFFECT>(p->swap_effect);
    d.hDeviceWindow = window;
    d.Windowed = p->windowed;
    d.EnableAutoDepthStencil = p->enable_auto_depth_stencil;
    d.AutoDepthStencilFormat = static_cast<D3DFORMAT>(p->auto_depth_stencil_format);
    d.Flags = p->flags;
    d.FullScreen_RefreshRateInHz = p->full_screen_refresh_rate;
    d.PresentationInterval = p->presentation_interval;
    return d;
}

// The device writes what it chose (the client size, the desktop's format) back
// into the parameters; so do we.
static void from_d3d(const D3DPRESENT_PARAMETERS& d, gpu_present_params* p)
{
    p->back_buffer_width = d.BackBufferWidth;
    p->back_buffer_height = d.BackBufferHeight;
    p->back_buffer_format = d.BackBufferFormat;
    p->back_buffer_count = d.BackBufferCount;
}

// ---------------------------------------------------------------------------
// Device

static void fill_caps(gpu_device* device)
{
    D3DCAPS9 c{};
    device->device->GetDeviceCaps(&c);
    gpu_caps& caps = device->caps;
    caps.device_type = c.DeviceType;
    caps.adapter_ordinal = c.AdapterOrdinal;
    caps.max_texture_width = c.MaxTextureWidth;
    caps.max_texture_height = c.MaxTextureHeight;
    caps.max_texture_blend_stages = c.MaxTextureBlendStages;
    caps.max_simultaneous_textures = c.MaxSimultaneousTextures;
    caps.max_primitive_count = c.MaxPrimitiveCount;
    caps.max_vertex_index = c.MaxVertexIndex;
    caps.max_stream_stride = c.MaxStreamStride;
}

// Once `out` is known to be valid it is null on every failure path, and set only after the device
// is complete. The parameters are both input and output: on success they hold the sizes, format
// and buffer count the runtime settled on.
gpu_result gpu_create_device(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type, window_handle focus_window,
                             uint32_t behaviour_flags, gpu_present_params* params, gpu_device** out)
{
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    if (!d3d || !params) return gpu_err_invalid_call;
    if (!present_params_allowed(params)) return gpu_err_invalid_call;

    gpu_device* device = new (std::nothrow) gpu_device{};
    if (!device) return gpu_err_out_of_memory;
    device->d3d = d3d;
    device->thread = GetCurrentThreadId();

    // The device window wins over the focus window. Whichever is found serves as both in
    // CreateDevice, and only when both are missing is a hidden window made.
    const window_handle window = params->device_window ? params->device_window : focus_window;
    HWND hwnd = nullptr;
    if (window) {
        hwnd = window_win32_hwnd(window);
    } else {
        device->own_window = create_offscreen_window();
        hwnd = device->own_window;
    }
    // No own window can exist at this point, because a hidden window that was created would have
    // given a non-null hwnd; deleting the record is enough.
    if (!hwnd) {
        delete device;
        return gpu_err_invalid_call;
    }

    // Textures are made and filled on the picture loader's thread too, so the
    // runtime serialises its calls. Without FPU_PRESERVE Direct3D switches the
    // thread's x87 unit to single precision (control word 0x037F becomes 0x007F),
    // and MinGW's x87 mathematics (pow, exp) would then give other numbers once a
    // device had been made than before.
    const DWORD flags = behaviour_flags | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
    D3DPRESENT_PARAMETERS d = to_d3d(params, hwnd);
    const HRESULT r = d3d->d3d->CreateDevice(adapter, static_cast<D3DDEVTYPE>(device_type), hwnd, flags, &d,
                                            &device->device);
    if (FAILED(r)) {
        if (device->own_window) DestroyWindow(device->own_window);
        delete device;
        return r;
    }
    // This has to come before the copy into device->params, or the stored size could still be the
    // 0 by 0 the caller asked for.
    from_d3d(d, params);
    device->params = *params;
    fill_caps(device);
    *out = device;
    return gpu_ok;
}

// The order matters: unbinding drops the references held for the samplers while the device still
// exists, then the remaining textures are cut loose, then our device reference goes, and the
// hidden window last, since the device draws into it. Windows lets only the thread that created a
// window destroy it, so an offscreen device must be released on the thread that made it.
void gpu_release_device(gpu_device* device)
{
    if (!device) return;
    for (uint32_t stage = 0; stage < k_gpu_samplers; ++stage) gpu_set_texture(device, stage, nullptr);
    // A texture still held keeps the runtime's device alive until it goes too.
    gpu_textures_forget_device(device);
    device->device->Release();
    if (device->own_window) DestroyWindow(device->own_window);
    delete device;
}

gpu_result gpu_get_device_caps(gpu_device* device, gpu_caps* caps)
{
    if (!device || !caps) return gpu_err_invalid_call;
    *caps = device->caps;
    return gpu_ok;
}

// A refusal or a failed Reset leaves device->params and the sampler bindings as they were, so the
// caller can try again with the same device.
gpu_result gpu_reset(gpu_device* device, gpu_present_params* params)
{
    if (!device || !params || device->in_scene) return gpu_err_invalid_call;
    if (!present_params_allowed(params)) return gpu_err_invalid_call;
    if (device->own_window) fit_offscreen_window(device->own_window);
    const window_handle window = params->device_window;
    HWND hwnd = window ? window_win32_hwnd(window) : nullptr;
    // A handle without an HWND is refused instead of being passed on as null, because null has a
    // meaning of its own to Reset: the focus window given at creation, which for an offscreen
    // device is the hidden one.
    if (window && !hwnd) return gpu_err_invalid_call;
    D3DPRESENT_PARAMETERS d = to_d3d(params, hwnd);
    const HRESULT r = device->device->Reset(&d);
    if (FAILED(r)) return r;
    // Reset unbinds every texture; our references go with the bindings.
    for (gpu_texture*& bound : device->bound) {
        gpu_texture* t = bound;
        // The slot is emptied before the release, so the table never points at a texture that may
        // have just been freed.
        bound = nullptr;
        if (t) gpu_release_texture(t);
    }
    from_d3d(d, params);
    device->params = *params;
    return gpu_ok;
}

gpu_result gpu_begin_scene(gpu_device* device)
{
    if (!device) return gpu_err_invalid_call;
    const HRESULT r = device->device->BeginScene();
    if (FAILED(r)) return r;
    // Set only once the runtime has opened the scene; a failed BeginScene neither blocks gpu_reset
    // nor sends any textures.
    device->in_scene = true;
    gpu_textures_preload(device);
    return gpu_ok;
}

gpu_result gpu_end_scene(gpu_device* device)
{
    if (!device) return gpu_err_invalid_call;
    const HRESULT r = device->device->EndScene();
    // If EndScene fails the scene still counts as open, and gpu_reset goes on refusing.
    if (SUCCEEDED(r)) device->in_scene = false;
    return r;
}

gpu_result gpu_present(gpu_device* device)
{
    if (!device) return gpu_err_invalid_call;
    // Four nulls present the whole back buffer to the device's own window. Direct3D accepts source
    // and destination rectangles only with the copy swap effect, so nulls suit every effect that
    // present_params_allowed lets through.
    return device->device->Present(nullptr, nullptr, nullptr, nullptr);
}

// A format not listed, such as D3DFMT_D24X8, counts as having no stencil.
static bool has_stencil(uint32_t depth_format)
{
    switch (depth_format) {
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8: return true;
    default: return false;
    }
}

// Direct3D 9 refuses to clear a depth or stencil buffer that is not there.
gpu_result gpu_clear(gpu_device* device, uint32_t rect_count, const gpu_rect* rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil)
{
    if (!device) return gpu_err_invalid_call;
    // Only the automatic depth buffer is known here. With D3DFMT_D24X8 a depth clear passes and a
    // stencil clear is refused; with D3DFMT_D24S8 both pass.
    const bool depth = device->params.enable_auto_depth_stencil != 0;
    if ((flags & gpu_clear_zbuffer) && !depth) return gpu_err_invalid_call;
    if ((flags & gpu_clear_stencil) && !(depth && has_stencil(device->params.auto_depth_stencil_format)))
        return gpu_err_invalid_call;
    // The cast below reads the caller's rectangles in place. The assertion covers only their size,
    // so the order of the fields has to match D3DRECT as well.
    static_assert(sizeof(D3DRECT) == sizeof(gpu_rect), "a rectangle is four longs");
    return device->device->Clear(rect_count, reinterpret_cast<const D3DRECT*>(rects), flags, colour, z, stencil);
}

gpu_result gpu_get_present_params(gpu_device* device, gpu_present_params* params)
{
    if (!device || !params) return gpu_err_invalid_call;
    *params = device->params;
    return gpu_ok;
}

gpu_result gpu_get_back_buffer_size(gpu_device* device, uint32_t* width, uint32_t* height)
{
    if (!device || !width || !height) return gpu_err_invalid_call;
    *width = device->params.back_buffer_width;
    *height = device->params.back_buffer_height;
    return gpu_ok;
}

// ---------------------------------------------------------------------------
// Reading the back buffer: a multisampled one is resolved into a plain render
// target first (GetRenderTargetData refuses it), then copied to system memory.

static bool copy_rows(const D3DLOCKED_RECT& from, D3DFORMAT format, uint32_t width, uint32_t height, uint8_t* out,
                      int32_t pitch)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(from.pBits) + static_cast<std::size_t>(y) * from.Pitch;
        uint8_t* d = out + static_cast<std::size_t>(y) * pitch;
        switch (format) {
        case D3DFMT_A8R8G8B8: std::memcpy(d, s, width * 4); break;
        case D3DFMT_X8R8G8B8:
            for (uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;  // what the window shows is opaque
            }
            break;
        case D3DFMT_R5G6B5:
            for (uint32_t x = 0; x < width; ++x, s += 2, d += 4) {
                const uint32_t v = s[0] | s[1] << 8;
                const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
                // The top bits are repeated at the bottom so that full intensity reaches 255: a
                // blue of 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. Green has six bits,
                // so 32 gives 128 | 2 = 130.
                d[0] = static_cast<uint8_t>(b << 3 | b >> 2);
                d[1] = static_cast<uint8_t>(g << 2 | g >> 4);
                d[2] = static_cast<uint8_t>(r << 3 | r >> 2);
                d[3] = 255;
            }
            break;
        default: return false;
        }
    }
    return true;
}

gpu_result gpu_read_back_buffer(gpu_device* device, void* out, int32_t pitch)
{
    if (!device || !out) return gpu_err_invalid_call;
    IDirect3DDevice9* dev = device->device;
    IDirect3DSurface9* back = nullptr;
    HRESULT r = dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(r)) return r;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // Each row needs four bytes per pixel, so a 640-pixel-wide buffer takes a pitch of at least
    // 2560. Negative pitches fail the same test.
    if (pitch < static_cast<int32_t>(desc.Width * 4) || pitch % 4 != 0) {
        back->Release();
        return gpu_err_invalid_call;
    }

    IDirect3DSurface9* source = back;
    IDirect3DSurface9* resolved = nullptr;
    IDirect3DSurface9* system = nullptr;
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
        r = dev->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved,
                                    nullptr);
        if (SUCCEEDED(r)) r = dev->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE);
        // May be null if the target could not be made, but then r has failed and the steps that
        // use the source are skipped.
        source = resolved;
    }
    if (SUCCEEDED(r))
        r = dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &system, nullptr);
    if (SUCCEEDED(r)) r = dev->GetRenderTargetData(source, system);
    if (SUCCEEDED(r)) {
        D3DLOCKED_RECT locked{};
        r = system->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(r)) {
            if (!copy_rows(locked, desc.Format, desc.Width, desc.Height, static_cast<uint8_t*>(out), pitch))
                r = gpu_err_fail;
            system->UnlockRect();
        }
    }
    // Success and failure both end here, and a surface that was never made is still null. `back`
    // is released apart from `resolved` because `source` only borrows one of them.
    if (system) system->Release();
    if (resolved) resolved->Release();
    back->Release();
    return r;
}
