// The device drawing offscreen (EGL surfaceless, no display) for the tests that
// draw: whether this machine can, the host set for a back buffer with no window,
// and what was drawn, read back.
#pragma once

#include "host/host_settings.h"
#include "platform/gpu.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Whether this machine's EGL gives a GL 3.3 core context without a display at all.
inline bool egl_gives_context()
{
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
}

// Why a test that needs it skips.
constexpr const char* k_no_offscreen_context = "EGL gives no surfaceless OpenGL 3.3 context here";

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
