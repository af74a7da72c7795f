// The device drawing offscreen for the tests that draw: whether this machine
// can, the host set for a back buffer with no window, and what was drawn, read
// back. On Linux the target is EGL's (surfaceless, no display at all); on
// Windows a hidden window of the device's own.
#pragma once

#include "host/host_settings.h"
#include "platform/gpu.h"

#ifndef _WIN32
#include <EGL/egl.h>
#include <EGL/eglext.h>
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Whether this machine has what an offscreen device needs: on Linux a GL 3.3
// core context from EGL without a display, on Windows Direct3D 9 itself.
inline bool offscreen_device_available()
{
#ifdef _WIN32
    gpu_d3d* d3d = gpu_create_d3d(gpu_sdk_version);
    gpu_release_d3d(d3d);
    return d3d != nullptr;
#else
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return false;
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return false;
    eglDestroyContext(display, context);
    return true;
#endif
}

// Why a test that needs it skips.
constexpr const char* k_no_offscreen_context = "no offscreen device here (EGL's surfaceless GL 3.3, or Direct3D 9)";

// The host as a run without a window sees it, and the offscreen target the
// device will draw into: a 32-bit back buffer of width x height.
inline void use_offscreen_back_buffer(int32_t width, int32_t height)
{
    g_host->back_buffer_width = width;
    g_host->back_buffer_height = height;
    g_host->bits_per_pixel = 32;
    g_host->main_window = 0;
    gpu_set_offscreen_size(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// The device's back buffer, width x height pixels of blue, green, red, alpha.
inline std::vector<uint8_t> read_back_buffer(gpu_device* device, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    EXPECT_EQ(gpu_read_back_buffer(device, bytes.data(), width * 4), gpu_ok);
    return bytes;
}

struct rgb {
    int r, g, b;
};

// Pixel (x, y) of a back buffer `width` pixels wide.
inline rgb rgb_at(const std::vector<uint8_t>& bytes, int32_t width, int x, int y)
{
    const uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    return rgb{p[2], p[1], p[0]};
}

inline void expect_rgb(rgb got, rgb want, int tolerance, const std::string& what)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}
