// The device's life (create, reset, release), the scene, and the states the
// drawing sets through this layer: blending and alpha test through their caches,
// clear colour, viewport, scissor rectangle, projection, vertex format, text.
#include "render/gfx_device.h"

#include "diagnostics/memory.h"
#include "host/host_settings.h"

#include <cstring>
#include <mutex>

// Keeps one Direct3D device in g_gfx and sends state changes through it. create_device opens the
// device with fallbacks, then runs the setters that drawing uses later, so that the stored
// viewport, scissor rectangle and colours have values before the first frame. A frame goes
// begin_scene, drawing, end_scene, then present, with the frame lock held from begin to end.
// Setters that need the device raise k_d3d_error when it is missing or a call fails, while present
// and draw_text quietly do nothing without what they need.
const char* const k_no_d3d = "no d3d";
const char* const k_d3d_error = "d3d error";

gfx_device* g_gfx;

// The picture loader's texture releases unbind every stage; they must not land in
// the middle of a frame's drawing. A frame holds this lock from its begin to its
// end, and a release takes it too (a thread that holds it already goes on).
static std::mutex g_frame_lock;
// Counted per thread because a std::mutex may not be locked twice by its holder: only the
// outermost enter locks and only the matching leave unlocks.
static thread_local int t_frame_depth;

void gfx_frame_enter()
{
    if (t_frame_depth++ == 0) g_frame_lock.lock();
}

void gfx_frame_leave()
{
    // The first test lets a leave without an enter pass, as when end_scene follows a begin_scene
    // that found no device; unlocking a mutex the thread does not hold is undefined.
    if (t_frame_depth > 0 && --t_frame_depth == 0) g_frame_lock.unlock();
}

// What is thrown is a plain const char*, so a handler must catch that type; one for std::exception
// will not see it.
void gfx_check(gpu_result result)
{
    if (gpu_failed(result)) throw k_d3d_error;
}

// The record for an operation that raises: without a device it raises too.
static gfx_device* device_or_raise()
{
    if (!g_gfx || !g_gfx->device) throw k_d3d_error;
    return g_gfx;
}

static const gpu_matrix k_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// ---------------------------------------------------------------------------
// Device life

void choose_multisample(gpu_present_params* params)
{
    const int32_t bits = g_host->bits_per_pixel;
    // A depth of 32 or 24 bits has its own format; any other value, such as 16, is checked as
    // r5g6b5.
    const uint32_t format = bits == 32 ? gpu_fmt_a8r8g8b8 : bits == 24 ? gpu_fmt_r8g8b8 : gpu_fmt_r5g6b5;
    // Tries 4, 3, then 2 samples and keeps the first the adapter accepts. If none passes, params
    // is left as the caller set it, so callers hand in a zeroed structure.
    for (uint32_t samples = 4; samples >= 2; --samples) {
        if (!gpu_failed(gpu_check_device_multisample_type(g_gfx->d3d, gpu_adapter_default, gpu_devtype_hal, format, 1,
                                                          samples, nullptr))) {
            params->multisample_type = samples;
            params->multisample_quality = 0;
            return;
        }
    }
}

void create_device()
{
    if (g_gfx) return;
    // The record goes into g_gfx before the device exists because choose_multisample reads
    // g_gfx->d3d below.
    g_gfx = static_cast<gfx_device*>(mem_alloc_or_throw(sizeof(gfx_device)));
    std::memset(g_gfx, 0, sizeof(gfx_device));
    gfx_device* g = g_gfx;

    g->d3d = gpu_create_d3d(gpu_sdk_version);
    if (!g->d3d) throw k_no_d3d;

    // No back buffer size is given: in windowed mode Direct3D 9 then takes it from the window's
    // client area.
    gpu_present_params params{};
    params.back_buffer_format = gpu_fmt_unknown;
    params.back_buffer_count = 1;
    params.swap_effect = gpu_swap_copy;
    params.windowed = 1;
    params.enable_auto_depth_stencil = 1;
    params.auto_depth_stencil_format = gpu_fmt_d16;
    params.flags = gpu_presentflag_deviceclip;
    choose_multisample(&params);

    const window_handle window = g_host->main_window;
    gpu_result r = gpu_create_device(g->d3d, gpu_adapter_default, gpu_devtype_hal, window,
                                     gpu_create_hardware_vertexprocessing, &params, &g->device);
    // Falls back one step at a time: hardware vertex processing, then software, then software
    // without multisampling. Clearing multisample_type also keeps the antialias state below from
    // being switched on.
    if (gpu_failed(r))
        r = gpu_create_device(g->d3d, gpu_adapter_default, gpu_devtype_hal, window,
                              gpu_create_software_vertexprocessing, &params, &g->device);
    if (gpu_failed(r)) {
        params.multisample_type = gpu_multisample_none;
        r = gpu_create_device(g->d3d, gpu_adapter_default, gpu_devtype_hal, window,
                              gpu_create_software_vertexprocessing, &params, &g->device);
    }
    if (gpu_failed(r)) throw k_no_d3d;

    gpu_get_device_caps(g->device, &g->caps);
    gpu_set_render_state(g->device, gpu_rs_zenable, gpu_zb_true);
    if (params.multisample_type != gpu_multisample_none)
        gpu_set_render_state(g->device, gpu_rs_multisampleantialias, 1);
    // 1.0 is the far end of the depth range. With the zero left by memset, a less-or-equal test
    // would reject whatever lies behind depth 0.
    g->clear_depth = 1.0f;
    gpu_clear(g->device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0xFF000000u, 1.0f, 0);

    if (!g_texture_table) {
        g_texture_table = static_cast<texture_table*>(mem_alloc_or_throw(sizeof(texture_table)));
        std::memset(g_texture_table, 0, sizeof(texture_table));
    }
    gfx_check(gpu_set_render_state(g->device, gpu_rs_cullmode, gpu_cull_none));
    set_viewport(g_host->back_buffer_width, g_host->back_buffer_height);
    set_scissor(g_host->back_buffer_width, g_host->back_buffer_height);
    g->clear_depth = 1.0f;
    set_clear_colour(0, 0, 0);
    clear_target();
    gfx_check(gpu_set_render_state(g->device, gpu_rs_lighting, 0));
    gfx_check(gpu_set_render_state(g->device, gpu_rs_specularenable, 1));
    // Drawing uses a 640 by 480 space whatever the back buffer's size, with y = 0 at the bottom
    // and 480 at the top.
    set_projection(640, 0, 480);
    apply_viewport();
    gfx_check(gpu_set_transform(g->device, gpu_ts_view, &k_identity));
    set_alpha_blend();
    set_alpha_test_off();
    gfx_check(gpu_set_render_state(g->device, gpu_rs_zfunc, gpu_cmp_lessequal));
    set_stage_program("rgb = diffuse\na = diffuse");
}

// Font and textures go first, while the device and g_gfx still stand, then the device, then the
// d3d object that made it. Calling it again does nothing, as g_gfx is null by then.
void release_device()
{
    gfx_device* g = g_gfx;
    if (!g) return;
    gpu_release_font(g->font);
    g->font = nullptr;
    release_all_textures();
    gpu_release_device(g->device);
    g->device = nullptr;
    gpu_release_d3d(g->d3d);
    g->d3d = nullptr;
    mem_free(g);
    g_gfx = nullptr;
}

void resize_device(int32_t width, int32_t height)
{
    host_settings* h = g_host;
    if (width == h->back_buffer_width && height == h->back_buffer_height) return;
    gfx_device* g = g_gfx;
    if (g && g->device) {
        gpu_present_params params{};
        params.back_buffer_format = gpu_fmt_unknown;
        params.back_buffer_count = 1;
        params.swap_effect = gpu_swap_discard;
        params.windowed = 1;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = gpu_fmt_d16;
        choose_multisample(&params);
        // A D3DX font must not outlive the reset; it is made again after it.
        const bool had_font = g->font != nullptr;
        gpu_release_font(g->font);
        g->font = nullptr;
        gpu_reset(g->device, &params);
        if (params.multisample_type != gpu_multisample_none)
            gpu_set_render_state(g->device, gpu_rs_multisampleantialias, 1);
        if (had_font) create_caption_font();
    }
    // Recorded even when there is no device yet, so that a later create_device sets its viewport
    // and scissor from the new size.
    h->back_buffer_width = width;
    h->back_buffer_height = height;
}

void create_caption_font()
{
    gfx_device* g = g_gfx;
    if (!g || !g->device) return;
    // The old font is dropped first, so a repeated call replaces it instead of leaking it.
    gpu_release_font(g->font);
    g->font = nullptr;
    gpu_create_font(g->device, 20, 0, 700, 0, 0, gpu_default_charset, gpu_out_default_precis, gpu_default_quality, 0,
                    "arial", &g->font);
}

uint32_t gfx_stage_count() { return g_gfx && g_gfx->device ? g_gfx->caps.max_simultaneous_textures : 0; }

// ---------------------------------------------------------------------------
// Scene

int32_t begin_scene()
{
    gfx_device* g = g_gfx;
    // Returns before the lock is taken, so this path has nothing to give back.
    if (!g || !g->device) return gpu_err_invalid_call;
    gfx_frame_enter();
    // Zeros match no cached state, so the next set_alpha_test_off really sends its states instead
    // of trusting what an earlier frame left.
    g->src_blend = 0;
    g->dest_blend = 0;
    g->alpha_func = 0;
    g->alpha_ref = 0.0f;
    if (gpu_failed(gpu_begin_scene(g->device))) {
        gfx_frame_leave();
        return gpu_err_invalid_call;
    }
    // Both failure paths undo what was begun, here the scene and the lock, so the caller must not
    // call end_scene after an error or a throw.
    if (gpu_failed(gpu_set_render_state(g->device, gpu_rs_alphablendenable, 0))) {
        gpu_end_scene(g->device);
        gfx_frame_leave();
        throw k_d3d_error;
    }
    // The pair one and zero stands for blending switched off. set_alpha_blend looks for it to know
    // that it must enable blending again.
    g->src_blend = gpu_blend_one;
    g->dest_blend = gpu_blend_zero;
    return 0;
}

void end_scene()
{
    if (g_gfx && g_gfx->device) gpu_end_scene(g_gfx->device);
    // Outside the device test, so the lock is given back even if the device has gone since
    // begin_scene.
    gfx_frame_leave();
}

void present()
{
    if (g_gfx && g_gfx->device) gpu_present(g_gfx->device);
}

// ---------------------------------------------------------------------------
// Cached states

void set_alpha_blend()
{
    gfx_device* g = device_or_raise();
    if (g->src_blend == gpu_blend_srcalpha && g->dest_blend == gpu_blend_invsrcalpha) return;
    if (g->src_blend == gpu_blend_one && g->dest_blend == gpu_blend_zero)
        gfx_check(gpu_set_render_state(g->device, gpu_rs_alphablendenable, 1));
    gfx_check(gpu_set_render_state(g->device, gpu_rs_srcblend, gpu_blend_srcalpha));
    gfx_check(gpu_set_render_state(g->device, gpu_rs_destblend, gpu_blend_invsrcalpha));
    // Stored only after the calls succeed; if one throws, the cache keeps the old pair and the
    // next call tries again.
    g->src_blend = gpu_blend_srcalpha;
    g->dest_blend = gpu_blend_invsrcalpha;
}

void set_alpha_test_off()
{
    gfx_device* g = device_or_raise();
    if (g->alpha_func == gpu_cmp_always && g->alpha_ref == 0.0f) return;
    gfx_check(gpu_set_render_state(g->device, gpu_rs_alphatestenable, 0));
    g->alpha_ref = 0.0f;
    g->alpha_func = gpu_cmp_always;
    gfx_check(gpu_set_render_state(g->device, gpu_rs_alphafunc, gpu_cmp_always));
    const float ref = g->alpha_ref;
    const uint32_t byte = ref >= 255.0f ? 255u : ref > 0.0f ? static_cast<uint32_t>(ref) : 0u;
    gfx_check(gpu_set_render_state(g->device, gpu_rs_alpharef, byte));
}

// 1.0 gives 255 and 0.5 gives 128; out-of-range components are clamped.
static uint32_t colour_byte(float c)
{
    const float v = c * 256.0f;
    // Written as a negation so that NaN gives 0 too; converting NaN or a negative below -1 to
    // unsigned is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint32_t>(v);
}

void set_clear_colour(float red, float green, float blue)
{
    // Packed as red, green, blue from the high byte down: (1, 0.5, 0) gives 255, 128, 0, which is
    // 0xFF8000. It takes effect at the next clear_target.
    if (g_gfx) g_gfx->clear_colour = colour_byte(red) * 65536u + colour_byte(green) * 256u + colour_byte(blue);
}

void clear_target()
{
    gfx_device* g = device_or_raise();
    gfx_check(gpu_clear(g->device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, g->clear_colour, g->clear_depth, 0));
}

void set_viewport(int32_t width, int32_t height)
{
    gfx_device* g = device_or_raise();
    // Sizes must not be negative: the cast would turn -1 into 4294967295.
    g->viewport = gpu_viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.0f, 1.0f};
    gfx_check(gpu_set_viewport(g->device, &g->viewport));
    set_scissor(width, height);
}

void set_scissor(int32_t width, int32_t height)
{
    gfx_device* g = device_or_raise();
    g->scissor_rect = gpu_rect{0, 0, width, height};
    gfx_check(gpu_set_scissor_rect(g->device, &g->scissor_rect));
}

// Sends the stored viewport and scissor rectangle again with the full depth range, keeping their
// sizes.
void apply_viewport()
{
    gfx_device* g = device_or_raise();
    g->viewport.min_z = 0.0f;
    g->viewport.max_z = 1.0f;
    gfx_check(gpu_set_viewport(g->device, &g->viewport));
    gfx_check(gpu_set_scissor_rect(g->device, &g->scissor_rect));
}

void set_projection(float right, float bottom, float top)
{
    gpu_matrix projection;
    // Depth 0 .. 65535 maps linearly to 0 .. 1, so z = 32767.5 lands at 0.5 and larger z lies
    // farther away.
    gpu_matrix_ortho_off_center_lh(&projection, 0.0f, right, bottom, top, 0.0f, 65535.0f);
    gfx_check(gpu_set_transform(device_or_raise()->device, gpu_ts_projection, &projection));
}

void set_fvf_bit(int index, bool on)
{
    // Entries from 0x100 on are texture coordinate counts that share bits, not separate flags:
    // turning on 0x100 and then 0x200 leaves 0x300, three sets. Turn the old count off before
    // setting another.
    static const uint32_t k_bits[13] = {gpu_fvf_xyz, gpu_fvf_xyzrhw, gpu_fvf_normal, gpu_fvf_diffuse, gpu_fvf_specular,
                                        0, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700};
    gfx_device* g = device_or_raise();
    // Index 5 and indices outside 0 .. 12 give no bit, so the format stays as it was but is still
    // sent.
    const uint32_t bit = index >= 0 && index < 13 ? k_bits[index] : 0;
    if (on) g->fvf |= bit;
    else g->fvf &= ~bit;
    gfx_check(gpu_set_fvf(g->device, g->fvf));
}

void draw_text(int32_t x, int32_t y, const char* text, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
               int32_t width, int32_t height)
{
    gfx_device* g = g_gfx;
    if (!g || !g->font) return;
    gpu_rect rect{x, y, x + width, y + height};
    // Alpha is widened before the shift, since a uint8_t promotes to int and 255 << 24 does not
    // fit one.
    const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                            static_cast<uint32_t>(green) << 8 | blue;
    // Length -1 means text must end in a zero byte. With noclip the rectangle places the text but
    // does not cut it off.
    gpu_draw_text(g->font, text, -1, &rect, gpu_dt_noclip, colour);
}
