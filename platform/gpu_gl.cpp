// The Direct3D object and the device's life over OpenGL 3.3 core: contexts from EGL
// (offscreen, Mesa's surfaceless platform, no display needed) or SDL (windows),
// the multisample check, Reset, scenes, Present and reading the back buffer.
#include "platform/gpu_gl.h"

#include "platform/window_internal.h"
#include "platform/window_native.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <new>

// Width and height for devices without a window. Both start at zero, and create_context refuses a
// windowless device while either is zero.
static uint32_t g_offscreen_width;
static uint32_t g_offscreen_height;

// Only stores the numbers. A device that already exists keeps its target until a gpu_reset whose
// back buffer width or height is zero reads them again through client_size.
void gpu_set_offscreen_size(uint32_t width, uint32_t height)
{
    g_offscreen_width = width;
    g_offscreen_height = height;
}

// ---------------------------------------------------------------------------
// EGL: one display for the process, a context per device.

static EGLDisplay g_egl_display = EGL_NO_DISPLAY;
static bool g_egl_tried;
// Set when the display can make a context with no config, which lets egl_create_context skip
// eglChooseConfig.
static bool g_egl_no_config;

// Opens the display on the first call and keeps the outcome, failure included: g_egl_display is
// assigned only after every check has passed, so after a failed attempt later calls return
// EGL_NO_DISPLAY at once without trying again.
static EGLDisplay egl_display()
{
    if (g_egl_tried) return g_egl_display;
    g_egl_tried = true;
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return EGL_NO_DISPLAY;
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Contexts here are made current with EGL_NO_SURFACE for both draw and read, which EGL permits
    // only with this extension. Without it the display is of no use and is closed again.
    if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        eglTerminate(display);
        return EGL_NO_DISPLAY;
    }
    g_egl_no_config = std::strstr(extensions, "EGL_KHR_no_config_context") != nullptr;
    g_egl_display = display;
    return display;
}

// Makes a 3.3 core context that shares nothing with other contexts. It does not make it current;
// the caller does that and destroys it in the end.
static EGLContext egl_create_context()
{
    EGLDisplay display = egl_display();
    // The bound API is per-thread state in EGL and starts as OpenGL ES, so desktop OpenGL is bound
    // before each creation and not once per process.
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!g_egl_no_config) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

// ---------------------------------------------------------------------------
// Current context

bool gpu_on_device_thread(const gpu_device* device) { return device && device->thread == std::this_thread::get_id(); }

// A GL context can be current on one thread at a time, so a call from a thread other than the one
// that created the device is refused, as is a null device. The comparison with the current context
// avoids a needless switch, since most entry points come through here.
bool gpu_make_current(gpu_device* device)
{
    if (!gpu_on_device_thread(device)) return false;
    if (device->window) {
        if (SDL_GL_GetCurrentContext() == device->sdl_context) return true;
        return SDL_GL_MakeCurrent(device->window, device->sdl_context) == 0;
    }
    if (eglGetCurrentContext() == device->egl_context) return true;
    return eglMakeCurrent(g_egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, device->egl_context) == EGL_TRUE;
}

// ---------------------------------------------------------------------------
// Multisample support, probed once: a count is offered when a renderbuffer asked
// for it gets exactly that many samples.

static bool g_samples_probed;
static uint32_t g_sample_counts;  // bit n: n samples offered

// Needs a current context. It tries real allocations of 4 by 4 pixels and records the results in
// g_sample_counts, leaving no renderbuffer bound.
static void probe_sample_counts()
{
    // An error left by earlier GL calls would otherwise be picked up by the first glGetError below
    // and make 2 samples look refused.
    gpu_forget_gl_errors();
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    for (GLint n = 2; n <= 16 && n <= max_samples; ++n) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, 4, 4);
        GLint got = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
        // GL may round a count up. If 3 is asked for and 4 comes back, bit 3 stays clear; if 4
        // gives 4, bit 4 is set and the mask gains 16. glGetError runs first in the condition, so
        // it also clears a failed attempt's error before the next count is tried.
        if (glGetError() == GL_NO_ERROR && got == n) g_sample_counts |= 1u << n;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &buffer);
    g_samples_probed = true;
}

// Answers from the mask, probing on the first call. The probe uses whatever context is current on
// this thread, or a temporary offscreen one that is gone again on return.
static bool samples_offered(uint32_t samples)
{
    if (!g_samples_probed) {
        // Asked before any device exists: a context of our own for the question.
        if (eglGetCurrentContext() != EGL_NO_CONTEXT || SDL_GL_GetCurrentContext()) {
            probe_sample_counts();
        } else {
            g_samples_probed = true;  // without a context nothing is offered, and that stays so
            EGLContext context = egl_create_context();
            if (context == EGL_NO_CONTEXT) return false;
            if (eglMakeCurrent(g_egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                probe_sample_counts();
                // EGL puts off destroying a context that is still current, so it is released from
                // the thread first.
                eglMakeCurrent(g_egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(g_egl_display, context);
        }
    }
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined. For 4
    // samples the test is against 1 << 4, which is 16.
    return samples < 32 && (g_sample_counts & (1u << samples)) != 0;
}

// ---------------------------------------------------------------------------
// Direct3D object

gpu_d3d* gpu_create_d3d(uint32_t sdk_version)
{
    // The caller must have been built for the same interface version; any other gets null, as does
    // a failed allocation.
    if (sdk_version != gpu_sdk_version) return nullptr;
    gpu_d3d* d3d = new (std::nothrow) gpu_d3d{};
    if (d3d) d3d->sdk_version = sdk_version;
    return d3d;
}

void gpu_release_d3d(gpu_d3d* d3d) { delete d3d; }

// Every surface format, windowed or not, offers the same sample counts here: the
// target is always 8 bits a channel.
gpu_result gpu_check_device_multisample_type(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type, uint32_t,
                                             int32_t, uint32_t multisample_type, uint32_t* quality_levels)
{
    if (!d3d || adapter != gpu_adapter_default) return gpu_err_invalid_call;
    if (device_type != gpu_devtype_hal) return gpu_err_not_available;
    // Zeroed before the type is looked at, so a refused type reports no quality levels. Each
    // accepted type reports exactly one.
    if (quality_levels) *quality_levels = 0;
    if (multisample_type == gpu_multisample_none) {
        if (quality_levels) *quality_levels = 1;
        return gpu_ok;
    }
    if (multisample_type < 2 || !samples_offered(multisample_type)) return gpu_err_not_available;
    if (quality_levels) *quality_levels = 1;
    return gpu_ok;
}

// ---------------------------------------------------------------------------
// Targets

gpu_result gpu_target_create(gpu_target* target, uint32_t width, uint32_t height, uint32_t samples,
                             uint32_t depth_format)
{
    // The glGetError at the end decides success, so errors from before this call must not count
    // against the new target.
    gpu_forget_gl_errors();
    *target = gpu_target{};
    target->width = width;
    target->height = height;
    // Zero means no multisampling throughout the target code. A request for 1 becomes 0 too, and
    // then no resolve framebuffer is made.
    target->samples = samples >= 2 ? samples : 0;
    const GLsizei n = static_cast<GLsizei>(target->samples);
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);

    glGenFramebuffers(1, &target->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    glGenRenderbuffers(1, &target->colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target->colour);
    // With n at zero this allocates ordinary single-sample storage, so one call serves both kinds.
    // Colour and depth must have the same count or the framebuffer would be incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->colour);
    if (depth_format != gpu_fmt_unknown) {
        // Only the D24S8 format carries stencil. It must go on the combined attachment point,
        // while every other known format gets 16-bit depth on the depth point alone.
        const bool stencil = depth_format == gpu_fmt_d24s8;
        glGenRenderbuffers(1, &target->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, target->depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, target->depth);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    // A multisampled buffer cannot be read with glReadPixels or blitted with a change of size, so
    // a single-sample twin of the same size and format is made for gpu_target_resolve to copy
    // into. It needs no depth, because only colour is copied.
    if (complete && target->samples) {
        glGenFramebuffers(1, &target->resolve_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, target->resolve_framebuffer);
        glGenRenderbuffers(1, &target->resolve_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, target->resolve_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->resolve_colour);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    // Both tests are needed: completeness covers the attachments, while the error flag also
    // catches failures such as storage that could not be allocated. The target's framebuffer stays
    // bound on success.
    if (!complete || glGetError() != GL_NO_ERROR) {
        gpu_target_destroy(target);
        return gpu_err_out_of_video_memory;
    }
    return gpu_ok;
}

// Works on a partly built or already destroyed target, because GL ignores the name 0 in these
// calls and the struct is cleared at the end. The owning context must be current.
void gpu_target_destroy(gpu_target* target)
{
    const GLuint buffers[] = {target->colour, target->depth, target->resolve_colour};
    const GLuint framebuffers[] = {target->framebuffer, target->resolve_framebuffer};
    glDeleteRenderbuffers(3, buffers);
    glDeleteFramebuffers(2, framebuffers);
    *target = gpu_target{};
}

// Returns the framebuffer to read the finished picture from. Without multisampling that is the
// target itself and nothing is copied; otherwise the samples are averaged into the resolve buffer
// on each call, so the result is as fresh as the last call.
GLuint gpu_target_resolve(gpu_target* target)
{
    if (!target->samples) return target->framebuffer;
    const GLint w = static_cast<GLint>(target->width), h = static_cast<GLint>(target->height);
    // The scissor box clips blits as well as draws, and a leftover one would copy only part of the
    // picture. The test is still off on return.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->resolve_framebuffer);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Puts the target back for both reading and drawing, so later draws do not land in the resolve
    // buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    return target->resolve_framebuffer;
}

// ---------------------------------------------------------------------------
// Device

static bool client_size(const gpu_device* device, uint32_t* width, uint32_t* height)
{
    if (device->window) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(device->window, &w, &h);
        // SDL learns of a resize of a window inside a foreign one only later, from
        // its own events; the reset that the resize asks for needs the size now.
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo fails unless the caller has filled in the version it was compiled
        // against.
        SDL_VERSION(&info.version);
        screen_rect r{};
        // The checks run left to right and the union member for X11 is read only once the
        // subsystem is known to be X11. If one of them fails, the size from SDL stands.
        if ((SDL_GetWindowFlags(device->window) & SDL_WINDOW_FOREIGN) && SDL_GetWindowWMInfo(device->window, &info) &&
            info.subsystem == SDL_SYSWM_X11 && x11_foreign_rect(info.info.x11.window, &r)) {
            w = r.right - r.left;
            h = r.bottom - r.top;
        }
        *width = w > 0 ? static_cast<uint32_t>(w) : 1;
        *height = h > 0 ? static_cast<uint32_t>(h) : 1;
        // A window always yields a size: anything below 1 was raised to 1, so an empty client area
        // does not lead to a target with a zero side.
        return true;
    }
    *width = g_offscreen_width;
    *height = g_offscreen_height;
    return g_offscreen_width > 0 && g_offscreen_height > 0;
}

// Makes the target that the presentation parameters ask for and writes the size
// chosen back into them, as the real device does.
static gpu_result make_target(gpu_device* device, gpu_present_params* params)
{
    uint32_t width = params->back_buffer_width, height = params->back_buffer_height;
    // Each side is filled in by itself. A request of 0 by 480 in an 800 by 600 window gives 800 by
    // 480.
    if (width == 0 || height == 0) {
        uint32_t cw = 0, ch = 0;
        if (!client_size(device, &cw, &ch)) return gpu_err_invalid_call;
        if (width == 0) width = cw;
        if (height == 0) height = ch;
    }
    // Checked up front so that an oversized request is reported as an invalid call and not as a
    // lack of video memory.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    if (width > static_cast<uint32_t>(max_size) || height > static_cast<uint32_t>(max_size)) return gpu_err_invalid_call;
    const uint32_t samples = params->multisample_type;
    if (samples == 1 || (samples >= 2 && !samples_offered(samples))) return gpu_err_invalid_call;
    // Direct3D 9's rule: a multisampled back buffer is for the discard swap effect
    // only, and is never lockable.
    if (samples != gpu_multisample_none &&
        (params->swap_effect != gpu_swap_discard || (params->flags & gpu_presentflag_lockable_backbuffer)))
        return gpu_err_invalid_call;
    // The unknown format tells gpu_target_create to make no depth buffer at all.
    uint32_t depth_format = gpu_fmt_unknown;
    if (params->enable_auto_depth_stencil) {
        depth_format = params->auto_depth_stencil_format;
        if (depth_format != gpu_fmt_d16 && depth_format != gpu_fmt_d24s8) return gpu_err_invalid_call;
    }
    const gpu_result r = gpu_target_create(&device->target, width, height, samples, depth_format);
    // The caller's parameters and the device's copy are written only after this point, so a
    // failure leaves both as they were.
    if (gpu_failed(r)) return r;
    params->back_buffer_width = width;
    params->back_buffer_height = height;
    device->params = *params;
    return gpu_ok;
}

static void fill_caps(gpu_device* device)
{
    GLint units = 0, size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    gpu_caps& caps = device->caps;
    caps.device_type = gpu_devtype_hal;
    caps.adapter_ordinal = gpu_adapter_default;
    caps.max_texture_width = static_cast<uint32_t>(size);
    caps.max_texture_height = static_cast<uint32_t>(size);
    caps.max_texture_blend_stages = k_gpu_stages;
    // The lower of what GL has and what the device tracks: with 8 stages, 32 units would report 8
    // and 4 units would report 4.
    caps.max_simultaneous_textures = units < static_cast<GLint>(k_gpu_stages) ? static_cast<uint32_t>(units) : k_gpu_stages;
    caps.max_primitive_count = 0xFFFFFFu;
    caps.max_vertex_index = 0xFFFFFFu;
    caps.max_stream_stride = 255;
}

// Drops whichever context the device has and clears both pointers, so a second call does nothing.
// The window belongs to the caller and is left alone.
static void destroy_context(gpu_device* device)
{
    if (device->window) {
        if (device->sdl_context) {
            SDL_GL_MakeCurrent(device->window, nullptr);
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(device->sdl_context));
        }
    } else if (device->egl_context) {
        // Another device's context may be current on this thread, and it must stay so when this
        // one goes away.
        if (eglGetCurrentContext() == device->egl_context)
            eglMakeCurrent(g_egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_egl_display, device->egl_context);
    }
    device->sdl_context = nullptr;
    device->egl_context = nullptr;
}

// On failure the device may be left with a window or a context already set; gpu_create_device
// cleans up by calling destroy_context.
static bool create_context(gpu_device* device, window_handle window)
{
    if (window) {
        device->window = window_native_sdl(window);
        if (!device->window) return false;
        // SDL reads these attributes when the context is created, so they must be set before
        // SDL_GL_CreateContext.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        device->sdl_context = SDL_GL_CreateContext(device->window);
        if (!device->sdl_context) return false;
    } else {
        if (g_offscreen_width == 0 || g_offscreen_height == 0) return false;
        device->egl_context = egl_create_context();
        if (device->egl_context == EGL_NO_CONTEXT) {
            // The other functions tell whether a context exists by testing this pointer, so
            // failure is stored as null.
            device->egl_context = nullptr;
            return false;
        }
    }
    if (!gpu_make_current(device)) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Checks what was really given: 4.0 passes on its major number, 3.3 on both, and 3.2 is
    // refused.
    return major > 3 || (major == 3 && minor >= 3);
}

gpu_result gpu_create_device(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type, window_handle focus_window,
                             uint32_t behaviour_flags, gpu_present_params* params, gpu_device** out)
{
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    if (!d3d || !params || adapter != gpu_adapter_default) return gpu_err_invalid_call;
    if (device_type != gpu_devtype_hal) return gpu_err_not_available;
    const uint32_t processing = behaviour_flags & (gpu_create_software_vertexprocessing |
                                                   gpu_create_hardware_vertexprocessing |
                                                   gpu_create_mixed_vertexprocessing);
    // Exactly one vertex processing flag must be set. Subtracting 1 flips the lowest set bit and
    // those below it, so a single bit such as 4 gives 4 & 3 = 0, while two bits such as 6 give 6 &
    // 5 = 4 and are refused.
    if (processing == 0 || (processing & (processing - 1)) != 0) return gpu_err_invalid_call;

    gpu_device* device = new (std::nothrow) gpu_device{};
    if (!device) return gpu_err_out_of_memory;
    // Kept without ownership; gpu_release_device does not delete it.
    device->d3d = d3d;
    // Recorded before create_context, since gpu_make_current compares against it.
    device->thread = std::this_thread::get_id();
    device->behaviour_flags = behaviour_flags;

    // The window in the parameters wins over the focus window. With neither, the device is
    // offscreen and uses EGL.
    const window_handle window = params->device_window ? params->device_window : focus_window;
    gpu_result r = create_context(device, window) ? gpu_ok : gpu_err_not_available;
    // Each step runs only if the one before succeeded: the target needs a current context, and the
    // first error is the one returned.
    if (!gpu_failed(r)) r = make_target(device, params);
    if (!gpu_failed(r) && !gpu_pipeline_create(&device->pipeline)) r = gpu_err_not_available;
    if (gpu_failed(r)) {
        // GL objects can be deleted only while there is a context, so this comes before
        // destroy_context. The device began zeroed, so a step that never ran left only empty names
        // behind.
        if (device->egl_context || device->sdl_context) {
            gpu_make_current(device);
            gpu_target_destroy(&device->target);
            gpu_pipeline_destroy(&device->pipeline);
        }
        destroy_context(device);
        delete device;
        return r;
    }
    if (device->window) {
        // A refused swap interval (some GLX setups) only means no waiting for the display.
        SDL_GL_SetSwapInterval(params->presentation_interval == gpu_present_interval_immediate ? 0 : 1);
    }
    fill_caps(device);
    gpu_default_states(device);
    *out = device;
    return gpu_ok;
}

void gpu_release_device(gpu_device* device)
{
    if (!device) return;
    // Textures, target and pipeline are released while the context is current, because the names
    // mean nothing once destroy_context has run.
    if (gpu_make_current(device)) {
        for (uint32_t stage = 0; stage < k_gpu_stages; ++stage) gpu_set_texture(device, stage, nullptr);
        gpu_textures_forget_device(device);
        gpu_target_destroy(&device->target);
        gpu_pipeline_destroy(&device->pipeline);
    }
    destroy_context(device);
    delete device;
}

gpu_result gpu_get_device_caps(gpu_device* device, gpu_caps* caps)
{
    if (!device || !caps) return gpu_err_invalid_call;
    *caps = device->caps;
    return gpu_ok;
}

// Not allowed inside a scene or from another thread. On success the textures are unbound and the
// states return to their defaults, so the caller must set them again; the context and pipeline are
// kept.
gpu_result gpu_reset(gpu_device* device, gpu_present_params* params)
{
    if (!params || !gpu_make_current(device) || device->in_scene) return gpu_err_invalid_call;
    // The old target goes first, so the two never take up video memory together. The price is that
    // a failed reset leaves the device with an empty target of size zero until a later reset
    // succeeds.
    gpu_target_destroy(&device->target);
    const gpu_result r = make_target(device, params);
    if (gpu_failed(r)) return r;
    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage) gpu_set_texture(device, stage, nullptr);
    gpu_default_states(device);
    return gpu_ok;
}

// Scenes do not nest: a second begin without an end is refused, and so is gpu_reset until
// gpu_end_scene clears the flag.
gpu_result gpu_begin_scene(gpu_device* device)
{
    if (device == nullptr || device->in_scene || !gpu_make_current(device)) return gpu_err_invalid_call;
    // Textures filled on other threads reach GL here, between frames.
    gpu_textures_sync(device);
    device->in_scene = true;
    return gpu_ok;
}

gpu_result gpu_end_scene(gpu_device* device)
{
    // Only the thread is checked, without making the context current, because ending a scene
    // issues no GL commands.
    if (!device || !device->in_scene || !gpu_on_device_thread(device)) return gpu_err_invalid_call;
    device->in_scene = false;
    return gpu_ok;
}

gpu_result gpu_present(gpu_device* device)
{
    if (!gpu_make_current(device)) return gpu_err_invalid_call;
    const GLuint source = gpu_target_resolve(&device->target);
    if (device->window) {
        uint32_t cw = 0, ch = 0;
        // Asked anew for each frame, so the picture is stretched to the window's present size even
        // when the target still has an older one.
        client_size(device, &cw, &ch);
        const GLint w = static_cast<GLint>(cw), h = static_cast<GLint>(ch);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        // Framebuffer 0 is the window's own. Swapping the destination's top and bottom edges in
        // the blit turns the picture over: for a window 600 high, target row 0 lands at 600, the
        // top edge in GL's coordinates.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The target's first row is the top; the window's is the bottom.
        glBlitFramebuffer(0, 0, static_cast<GLint>(device->target.width), static_cast<GLint>(device->target.height), 0,
                          h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        SDL_GL_SwapWindow(device->window);
        // Drawing after a present must go to the target again and not to the window.
        glBindFramebuffer(GL_FRAMEBUFFER, device->target.framebuffer);
    } else {
        // There is nothing to swap offscreen; the flush hands the queued commands to the driver.
        glFlush();
    }
    return gpu_ok;
}

// Returns the parameters of the last target that was made, with zero sizes already replaced by
// those chosen.
gpu_result gpu_get_present_params(gpu_device* device, gpu_present_params* params)
{
    if (!device || !params) return gpu_err_invalid_call;
    *params = device->params;
    return gpu_ok;
}

gpu_result gpu_get_back_buffer_size(gpu_device* device, uint32_t* width, uint32_t* height)
{
    if (!device || !width || !height) return gpu_err_invalid_call;
    *width = device->target.width;
    *height = device->target.height;
    return gpu_ok;
}

// Copies the picture out as four bytes a pixel in blue, green, red, alpha order. The buffer must
// hold pitch times height bytes; bytes between the end of a row and the pitch are not written.
gpu_result gpu_read_back_buffer(gpu_device* device, void* out, int32_t pitch)
{
    if (!out || !gpu_make_current(device)) return gpu_err_invalid_call;
    const uint32_t w = device->target.width, h = device->target.height;
    // GL counts the row length in whole pixels, so the pitch must be a multiple of 4. For a width
    // of 100 it must be at least 400, and 402 is refused. A negative pitch fails the first test.
    if (pitch < static_cast<int32_t>(w * 4) || pitch % 4 != 0) return gpu_err_invalid_call;
    gpu_forget_gl_errors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gpu_target_resolve(&device->target));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A pitch of 512 becomes 128 pixels a row, so a 100 pixel wide picture skips 28 after each
    // row.
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    // Stored top row first, as the back buffer is read.
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, out);
    // Pack state stays with the context, so the row length goes back to its default and later
    // reads are not spaced by this pitch.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, device->target.framebuffer);
    return glGetError() == GL_NO_ERROR ? gpu_ok : gpu_err_fail;
}
