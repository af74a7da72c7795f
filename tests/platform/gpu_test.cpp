// The Direct3D 9 device of the seam, on an offscreen target: what it draws for
// the states the program uses, managed textures across Reset and threads, and
// the rules of scenes and presentation parameters.
#include "platform/gpu.h"

#include "platform/os.h"
#include "tests/render/offscreen_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The target's side in pixels. As a power of two it keeps the column-to-clip arithmetic in
// draw_quad exact.
constexpr uint32_t k_size = 32;

// The field order is the one the vertex format in plain_states describes: position, diffuse,
// specular, one pair of texture coordinates. Vertices are passed with a stride of sizeof(vertex),
// so a field added or moved here must be matched there.
struct vertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};

// Channels in the byte order of the back buffer as it is read, so four bytes fill it in sequence.
// They are ints, wide enough to be compared with a tolerance.
struct pixel {
    int b, g, r, a;
};

// Gives each test a new windowed device on a 32 by 32 offscreen target, already in the plain
// states and cleared to black with depth 1. Tests change states freely, since nothing of the
// device outlives TearDown.
class Gpu : public testing::Test {
protected:
    gpu_d3d* d3d = nullptr;
    gpu_device* device = nullptr;
    // Kept after creation because tests hand it, or a changed copy of it, to gpu_reset. Creation
    // writes the back buffer size into it.
    gpu_present_params params{};

    void SetUp() override
    {
        // The skip leaves SetUp at once, but GoogleTest still runs TearDown, which then releases
        // null pointers.
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        // Must come before the device is made: params asks for no size, and the back buffer is
        // expected to take this one.
        gpu_set_offscreen_size(k_size, k_size);
        d3d = gpu_create_d3d(gpu_sdk_version);
        ASSERT_NE(d3d, nullptr);
        params.windowed = 1;
        params.swap_effect = gpu_swap_discard;
        // Without a depth buffer the clears with gpu_clear_zbuffer would be refused. D16 is also
        // what the stencil check in SceneAndCallRules depends on.
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = gpu_fmt_d16;
        ASSERT_EQ(gpu_create_device(d3d, gpu_adapter_default, gpu_devtype_hal, 0, gpu_create_hardware_vertexprocessing,
                                    &params, &device),
                  gpu_ok);
        EXPECT_EQ(params.back_buffer_width, k_size);
        plain_states();
        gpu_clear(device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0, 1.0f, 0);
    }

    // Positions straight in clip space, colours from the vertices alone.
    void plain_states()
    {
        // Lighting is on by default, and with no lights set it would turn every quad black, as the
        // "lit without lights" case shows.
        gpu_set_render_state(device, gpu_rs_lighting, 0);
        gpu_set_render_state(device, gpu_rs_cullmode, gpu_cull_none);
        // By default stage 0 multiplies texture by diffuse. Selecting the diffuse argument takes
        // the texture out of the result, so expected colours can be read straight from the
        // vertices.
        gpu_set_texture_stage_state(device, 0, gpu_tss_colorop, gpu_top_selectarg1);
        gpu_set_texture_stage_state(device, 0, gpu_tss_colorarg1, gpu_ta_diffuse);
        gpu_set_texture_stage_state(device, 0, gpu_tss_alphaop, gpu_top_selectarg1);
        gpu_set_texture_stage_state(device, 0, gpu_tss_alphaarg1, gpu_ta_diffuse);
        gpu_set_fvf(device, gpu_fvf_xyz | gpu_fvf_diffuse | gpu_fvf_specular | gpu_fvf_tex1);
    }

    void TearDown() override
    {
        // The device goes before the object that made it, and the offscreen size last, so that the
        // next test starts with none set.
        gpu_release_device(device);
        gpu_release_d3d(d3d);
        gpu_set_offscreen_size(0, 0);
    }

    // A quad over the whole target at depth z, wound clockwise on the screen, or
    // over the columns from x0 to x1 (in pixels).
    gpu_result draw_quad(uint32_t diffuse, uint32_t specular = 0, float z = 0.5f, float x0 = 0, float x1 = k_size)
    {
        // Maps pixel columns to clip space: 0 gives -1, 16 gives 0, 32 gives 1, and 4.5 gives 4.5
        // * 2 / 32 - 1 = -0.71875. The default columns thus cover a target of whatever size.
        const float l = x0 * 2 / k_size - 1, r = x1 * 2 / k_size - 1;
        // Strip order: top left, top right, bottom left, bottom right. The first triangle runs
        // clockwise on the screen, which the two culling cases rely on.
        const vertex v[4] = {{l, 1, z, diffuse, specular, 0, 0}, {r, 1, z, diffuse, specular, 1, 0},
                             {l, -1, z, diffuse, specular, 0, 1}, {r, -1, z, diffuse, specular, 1, 1}};
        const uint16_t indices[4] = {0, 1, 2, 3};
        // Vertices and indices are read from this call's own arrays, so no buffer has to be made.
        // The result is returned unchecked because SceneAndCallRules expects a refusal.
        return gpu_draw_indexed_primitive_up(device, gpu_pt_trianglestrip, 0, 4, 2, indices, gpu_fmt_index16, v,
                                             sizeof(vertex));
    }

    // Works for a target of k_size by k_size. After a reset to another size the buffer has to be
    // read with its own dimensions.
    pixel read(uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = read_back_buffer(device, k_size, k_size);
        // Four bytes a pixel, rows from the top without padding: pixel (5, 10) starts at byte (10
        // * 32 + 5) * 4 = 1300.
        const uint8_t* p = &bytes[(y * k_size + x) * 4];
        return pixel{p[0], p[1], p[2], p[3]};
    }

    // Makes a managed 2 by 2 texture of one colour, so the result of sampling doesn't depend on
    // the coordinates. The caller owns the reference and must release it.
    gpu_texture* solid_texture(uint32_t argb)
    {
        gpu_texture* t = nullptr;
        // One level only, so the fill below covers the whole texture and no smaller level is left
        // unwritten.
        EXPECT_EQ(gpu_create_texture(device, 2, 2, 1, 0, gpu_fmt_a8r8g8b8, gpu_pool_managed, &t), gpu_ok);
        gpu_locked_rect locked;
        EXPECT_EQ(gpu_lock_rect(t, 0, &locked, nullptr, 0), gpu_ok);
        for (int i = 0; i < 4; ++i) std::memcpy(static_cast<uint8_t*>(locked.bits) + i * 4, &argb, 4);
        gpu_unlock_rect(t, 0);
        return t;
    }
};

// One step of tolerance per channel absorbs rounding in blending and conversion. Alpha is not
// compared.
void expect_pixel(const pixel& got, int r, int g, int b, const char* what)
{
    EXPECT_NEAR(got.r, r, 1) << what;
    EXPECT_NEAR(got.g, g, 1) << what;
    EXPECT_NEAR(got.b, b, 1) << what;
}

// Each case: states over the quad drawn on a clear of 0x00102030, and the centre
// pixel it must give.
struct raster_case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing and receive the
    // device and the black texture as arguments.
    void (*setup)(gpu_device* device, gpu_texture* black);
    // Both colours are packed as 0xAARRGGBB, while the expected result below is given as separate
    // red, green and blue.
    uint32_t diffuse, specular;
    int r, g, b;
};

// The clear colour is (16, 32, 48), so a case expecting exactly that says the quad left no mark.
// With specular added, the sums are 128 + 16 = 144, 96 + 32 = 128 and 64 + 48 = 112.
const raster_case k_raster_cases[] = {
    {"diffuse selected", [](gpu_device*, gpu_texture*) {}, 0xFFC86432u, 0, 200, 100, 50},
    {"specular added", [](gpu_device* d, gpu_texture*) { gpu_set_render_state(d, gpu_rs_specularenable, 1); },
     0xFF806040u, 0x00102030u, 144, 128, 112},
    {"specular off by default", [](gpu_device*, gpu_texture*) {}, 0xFF806040u, 0x00102030u, 128, 96, 64},
    {"blend source alpha",
     [](gpu_device* d, gpu_texture*) {
         gpu_set_render_state(d, gpu_rs_alphablendenable, 1);
         gpu_set_render_state(d, gpu_rs_srcblend, gpu_blend_srcalpha);
         gpu_set_render_state(d, gpu_rs_destblend, gpu_blend_invsrcalpha);
     },
     0x80FF0000u, 0, 136, 16, 24},  // 255 * 128/255 + 16 * 127/255, 32 * 127/255, 48 * 127/255
    {"blend one one",
     [](gpu_device* d, gpu_texture*) {
         // Source and target are added unscaled: 16 + 16 = 32, 32 + 32 = 64, 48 + 48 = 96.
         gpu_set_render_state(d, gpu_rs_alphablendenable, 1);
         gpu_set_render_state(d, gpu_rs_srcblend, gpu_blend_one);
         gpu_set_render_state(d, gpu_rs_destblend, gpu_blend_one);
     },
     0xFF102030u, 0, 32, 64, 96},
    {"alpha test rejects",
     [](gpu_device* d, gpu_texture*) {
         // The quad's alpha is 0x64 = 100, which is not greater than 128, so its pixels are
         // dropped and the clear colour stays.
         gpu_set_render_state(d, gpu_rs_alphatestenable, 1);
         gpu_set_render_state(d, gpu_rs_alphafunc, gpu_cmp_greater);
         gpu_set_render_state(d, gpu_rs_alpharef, 128);
     },
     0x64FFFFFFu, 0, 16, 32, 48},
    {"alpha test passes",
     [](gpu_device* d, gpu_texture*) {
         // Here alpha is 0xC8 = 200, above 128. Blending is off, so the alpha decides the test and
         // does not dim the white.
         gpu_set_render_state(d, gpu_rs_alphatestenable, 1);
         gpu_set_render_state(d, gpu_rs_alphafunc, gpu_cmp_greater);
         gpu_set_render_state(d, gpu_rs_alpharef, 128);
     },
     0xC8FFFFFFu, 0, 255, 255, 255},
    {"colour write red only", [](gpu_device* d, gpu_texture*) { gpu_set_render_state(d, gpu_rs_colorwriteenable, 1); },
     0xFFFFFFFFu, 0, 255, 32, 48},
    {"lit without lights", [](gpu_device* d, gpu_texture*) { gpu_set_render_state(d, gpu_rs_lighting, 1); },
     0xFFFFFFFFu, 0, 0, 0, 0},
    {"clockwise quad kept when counter-clockwise ones are culled",
     [](gpu_device* d, gpu_texture*) { gpu_set_render_state(d, gpu_rs_cullmode, gpu_cull_ccw); }, 0xFFFFFFFFu, 0, 255,
     255, 255},
    {"clockwise quad culled", [](gpu_device* d, gpu_texture*) { gpu_set_render_state(d, gpu_rs_cullmode, gpu_cull_cw); },
     0xFFFFFFFFu, 0, 16, 32, 48},
    {"second stage modulates by black",
     [](gpu_device* d, gpu_texture* black) {
         // Stage 1 multiplies what stage 0 gave by the texture: white times black is 0 in all
         // three channels.
         gpu_set_texture(d, 1, black);
         gpu_set_texture_stage_state(d, 1, gpu_tss_colorop, gpu_top_modulate);
         gpu_set_texture_stage_state(d, 1, gpu_tss_colorarg1, gpu_ta_texture);
         gpu_set_texture_stage_state(d, 1, gpu_tss_colorarg2, gpu_ta_current);
     },
     0xFFFFFFFFu, 0, 0, 0, 0},
    {"disabled stage ends the chain",
     [](gpu_device* d, gpu_texture* black) {
         // Stage 1 keeps its default, disabled, so the chain stops there and the black texture on
         // stage 2 is not reached. White from stage 0 stays.
         gpu_set_texture(d, 2, black);
         gpu_set_texture_stage_state(d, 2, gpu_tss_colorop, gpu_top_modulate);
         gpu_set_texture_stage_state(d, 2, gpu_tss_colorarg1, gpu_ta_texture);
     },
     0xFFFFFFFFu, 0, 255, 255, 255},
    {"stage without texture reads white",
     [](gpu_device* d, gpu_texture*) {
         // No texture is bound to stage 0. Its texture argument counts as 1 in every channel, so
         // the product is the diffuse colour itself.
         gpu_set_texture_stage_state(d, 0, gpu_tss_colorop, gpu_top_modulate);
         gpu_set_texture_stage_state(d, 0, gpu_tss_colorarg1, gpu_ta_texture);
         gpu_set_texture_stage_state(d, 0, gpu_tss_colorarg2, gpu_ta_diffuse);
     },
     0xFF336699u, 0, 0x33, 0x66, 0x99},
};

// Runs every case on the same device. The reset at the top of the loop keeps one case's states and
// bound textures out of the next.
TEST_F(Gpu, DrawsWhatTheStatesSay)
{
    // Made once before the loop: a managed texture survives the resets inside it.
    gpu_texture* black = solid_texture(0xFF000000u);
    for (const raster_case& c : k_raster_cases) {
        ASSERT_EQ(gpu_reset(device, &params), gpu_ok);
        // The reset brought back the defaults, lighting included, so the plain states must be set
        // again before the case adds its own.
        plain_states();
        ASSERT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0x00102030u, 1.0f, 0), gpu_ok);
        // Runs after the plain states so that the case can override them, and after the clear so
        // that the background is the same for all cases.
        c.setup(device, black);
        ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
        EXPECT_EQ(draw_quad(c.diffuse, c.specular), gpu_ok) << c.what;
        gpu_end_scene(device);
        // The centre is far from the quad's edges, so coverage rules play no part in the colour.
        expect_pixel(read(k_size / 2, k_size / 2), c.r, c.g, c.b, c.what);
    }
    gpu_release_texture(black);
}

// Direct3D 9 puts a pixel's centre on its whole coordinates: the columns from 4.5
// to 8.5 are the pixels 5 to 8.
TEST_F(Gpu, PixelCentresSitOnWholeCoordinates)
{
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    // Columns 4 and 8 tell the two conventions apart. With centres on halves, pixel 4 (centre 4.5,
    // on the left edge) would be lit and pixel 8 (centre 8.5, on the right edge) would not.
    EXPECT_EQ(draw_quad(0xFFFFFFFFu, 0, 0.5f, 4.5f, 8.5f), gpu_ok);
    gpu_end_scene(device);
    EXPECT_EQ(read(4, 10).r, 0);
    EXPECT_EQ(read(5, 10).r, 255);
    EXPECT_EQ(read(8, 10).r, 255);
    EXPECT_EQ(read(9, 10).r, 0);
}

// The near red quad is drawn first and the far blue one over it. With "less", 0.75 fails against
// the stored 0.25 and red stays 255; with "always", blue replaces it and red is 0.
TEST_F(Gpu, DepthTestKeepsTheNearerQuad)
{
    gpu_set_render_state(device, gpu_rs_zenable, gpu_zb_true);
    const struct {
        uint32_t func;
        int r;
    } cases[] = {{gpu_cmp_less, 255}, {gpu_cmp_always, 0}};
    for (const auto& c : cases) {
        gpu_set_render_state(device, gpu_rs_zfunc, c.func);
        // Depth goes back to 1 as well, so that the second case doesn't start from the depths the
        // first one wrote.
        ASSERT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0, 1.0f, 0), gpu_ok);
        ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
        EXPECT_EQ(draw_quad(0xFFFF0000u, 0, 0.25f), gpu_ok);
        EXPECT_EQ(draw_quad(0xFF0000FFu, 0, 0.75f), gpu_ok);
        gpu_end_scene(device);
        EXPECT_EQ(read(3, 3).r, c.r) << c.func;
    }
}

// Managed textures keep both copies across Reset, which puts every state back.
TEST_F(Gpu, ResetKeepsTexturesAndRestoresDefaultStates)
{
    gpu_texture* t = solid_texture(0xFF20C040u);
    gpu_set_texture(device, 0, t);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);  // uploads it
    gpu_end_scene(device);
    // Both values differ from the defaults, so the reads after the reset show that it changed them
    // back.
    gpu_set_render_state(device, gpu_rs_alphablendenable, 1);
    gpu_set_sampler_state(device, 0, gpu_samp_addressu, gpu_taddress_clamp);

    // A copy, so that the fixture's params keep the 32 by 32 size.
    gpu_present_params bigger = params;
    bigger.back_buffer_width = 48;
    bigger.back_buffer_height = 40;
    ASSERT_EQ(gpu_reset(device, &bigger), gpu_ok);
    uint32_t w = 0, h = 0, value = 0;
    gpu_get_back_buffer_size(device, &w, &h);
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 40u);
    // Starts as the texture rather than null, so a null afterwards must have been written by the
    // call.
    gpu_texture* bound = t;
    gpu_get_texture(device, 0, &bound);
    EXPECT_EQ(bound, nullptr);
    gpu_get_render_state(device, gpu_rs_alphablendenable, &value);
    EXPECT_EQ(value, 0u);
    gpu_get_render_state(device, gpu_rs_lighting, &value);
    EXPECT_EQ(value, 1u);
    gpu_get_sampler_state(device, 0, gpu_samp_addressu, &value);
    EXPECT_EQ(value, gpu_taddress_wrap);
    gpu_get_texture_stage_state(device, 0, gpu_tss_colorop, &value);
    EXPECT_EQ(value, gpu_top_modulate);
    gpu_viewport vp;
    gpu_get_viewport(device, &vp);
    EXPECT_EQ(vp.width, 48u);

    gpu_locked_rect locked;
    ASSERT_EQ(gpu_lock_rect(t, 0, &locked, nullptr, gpu_lock_readonly), gpu_ok);
    uint32_t texel;
    std::memcpy(&texel, locked.bits, 4);
    EXPECT_EQ(texel, 0xFF20C040u);
    gpu_unlock_rect(t, 0);
    EXPECT_EQ(gpu_pending_uploads(device), 0u) << "a read-only lock sends nothing again";

    // Drawn after the reset: the default stage 0 multiplies texture by diffuse.
    gpu_set_render_state(device, gpu_rs_lighting, 0);
    // The reset put lighting back on and unbound the texture, so both need setting again before
    // the draw.
    gpu_set_fvf(device, gpu_fvf_xyz | gpu_fvf_diffuse | gpu_fvf_tex1);
    gpu_set_texture(device, 0, t);
    ASSERT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0, 1.0f, 0), gpu_ok);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    // White diffuse leaves the texture's colour unchanged by the multiplication. The quad is given
    // in clip space, so it fills the 48 by 40 target too.
    EXPECT_EQ(draw_quad(0xFFFFFFFFu), gpu_ok);
    gpu_end_scene(device);
    // read() assumes k_size by k_size, so the larger buffer is fetched here with its own row
    // length of 48 * 4 bytes.
    std::vector<uint8_t> bytes(48 * 40 * 4);
    ASSERT_EQ(gpu_read_back_buffer(device, bytes.data(), 48 * 4), gpu_ok);
    // A quad over the whole target covers its corners too, as Direct3D's fill rule has it.
    const uint8_t* last = &bytes[(39 * 48 + 47) * 4];
    expect_pixel(pixel{bytes[0], bytes[1], bytes[2], bytes[3]}, 0x20, 0xC0, 0x40, "top-left after reset");
    expect_pixel(pixel{last[0], last[1], last[2], last[3]}, 0x20, 0xC0, 0x40, "bottom-right after reset");
    // Unbinding drops the device's reference, and the release below drops the test's own.
    gpu_set_texture(device, 0, nullptr);
    gpu_release_texture(t);
}

// A texture made and filled on another thread is not sent to the device there:
// that waits for the device's thread, at the next BeginScene.
TEST_F(Gpu, TextureFilledOnAnotherThreadUploadsAtBeginScene)
{
    // Carries the device to the thread and the texture back. If creation fails there, texture
    // stays null and the assertion after the close stops the test.
    struct job {
        gpu_device* device;
        gpu_texture* texture;
    } j{device, nullptr};
    os_thread* thread = os_thread_start(
        [](void* p) {
            job* j = static_cast<job*>(p);
            if (gpu_failed(gpu_create_texture(j->device, 1, 1, 1, 0, gpu_fmt_a8r8g8b8, gpu_pool_managed, &j->texture)))
                return;
            gpu_locked_rect locked;
            gpu_lock_rect(j->texture, 0, &locked, nullptr, 0);
            const uint32_t texel = 0xFF8040C0u;
            std::memcpy(locked.bits, &texel, 4);
            gpu_unlock_rect(j->texture, 0);
        },
        &j, true, nullptr);
    ASSERT_NE(thread, nullptr);
    // The test counts on the thread having ended once this returns: j lives on this stack and its
    // texture is read next.
    os_thread_close(thread);
    ASSERT_NE(j.texture, nullptr);
    EXPECT_EQ(gpu_pending_uploads(device), 1u);

    // Stage 0 now shows the texture alone, so the pixel proves that the upload arrived and not the
    // vertex colour.
    gpu_set_texture_stage_state(device, 0, gpu_tss_colorop, gpu_top_selectarg1);
    gpu_set_texture_stage_state(device, 0, gpu_tss_colorarg1, gpu_ta_texture);
    gpu_set_texture(device, 0, j.texture);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    EXPECT_EQ(gpu_pending_uploads(device), 0u);
    EXPECT_EQ(draw_quad(0xFFFFFFFFu), gpu_ok);
    gpu_end_scene(device);
    expect_pixel(read(5, 5), 0x80, 0x40, 0xC0, "thread texture");

    // Released while bound: the device's reference keeps it drawable until unbound.
    gpu_release_texture(j.texture);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    EXPECT_EQ(draw_quad(0xFFFFFFFFu), gpu_ok);
    gpu_end_scene(device);
    expect_pixel(read(5, 5), 0x80, 0x40, 0xC0, "released but bound");
    gpu_set_texture(device, 0, nullptr);
}

// The order matters: the first two calls must come before any scene is open. The refused second
// begin leaves the first scene open, which is why the end after it succeeds.
TEST_F(Gpu, SceneAndCallRules)
{
    EXPECT_EQ(draw_quad(0xFFFFFFFFu), gpu_err_invalid_call) << "drawing outside a scene";
    EXPECT_EQ(gpu_end_scene(device), gpu_err_invalid_call);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    EXPECT_EQ(gpu_begin_scene(device), gpu_err_invalid_call);
    EXPECT_EQ(gpu_end_scene(device), gpu_ok);
    EXPECT_EQ(gpu_present(device), gpu_ok);

    gpu_texture* t = nullptr;
    // A width of 0 and this texture format are both refused, and a refused creation leaves the
    // pointer null.
    EXPECT_EQ(gpu_create_texture(device, 0, 4, 1, 0, gpu_fmt_a8r8g8b8, gpu_pool_managed, &t), gpu_err_invalid_call);
    EXPECT_EQ(gpu_create_texture(device, 4, 4, 1, 0, gpu_fmt_r5g6b5, gpu_pool_managed, &t), gpu_err_invalid_call);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_stencil, 0, 1.0f, 0), gpu_err_invalid_call)
        << "a D16 buffer has no stencil";

    uint32_t quality = 0;
    // Asking for no multisampling at all must succeed on the default adapter. The next call
    // differs in the adapter number and passes null for the quality.
    EXPECT_EQ(gpu_check_device_multisample_type(d3d, 0, gpu_devtype_hal, gpu_fmt_a8r8g8b8, 1, 0, &quality), gpu_ok);
    EXPECT_EQ(gpu_check_device_multisample_type(d3d, 7, gpu_devtype_hal, gpu_fmt_a8r8g8b8, 1, 0, nullptr),
              gpu_err_invalid_call)
        << "no such adapter";
#ifndef _WIN32
    // On Windows the reference device is there where a developer kit put it.
    EXPECT_EQ(gpu_check_device_multisample_type(d3d, 0, gpu_devtype_ref, gpu_fmt_a8r8g8b8, 1, 4, nullptr),
              gpu_err_not_available);
#endif
    EXPECT_EQ(gpu_create_d3d(31), nullptr);
}

// Direct3D 9 takes a multisampled back buffer only with the discard swap effect
// and never lockable; one it takes is resolved when it is read.
TEST_F(Gpu, MultisamplingIsForTheDiscardSwapEffectOnly)
{
    // Takes the highest sample count offered, trying 4, 3 and 2 in turn. If 4 and 3 are refused
    // and 2 is accepted, samples is 2; if none is, it stays 0 and the test is skipped.
    uint32_t samples = 0;
    for (uint32_t n = 4; n >= 2 && !samples; --n)
        if (!gpu_failed(gpu_check_device_multisample_type(d3d, 0, gpu_devtype_hal, gpu_fmt_a8r8g8b8, 1, n, nullptr)))
            samples = n;
    if (!samples) GTEST_SKIP() << "no multisampling offered here";

    // The accepted combination stands last on purpose: Direct3D leaves a device unusable after a
    // failed Reset until one succeeds, and the rest of the test draws with it.
    const struct {
        const char* what;
        uint32_t swap_effect, flags;
        gpu_result result;
    } cases[] = {{"copy", gpu_swap_copy, 0, gpu_err_invalid_call},
                 {"flip", gpu_swap_flip, 0, gpu_err_invalid_call},
                 {"discard, lockable", gpu_swap_discard, gpu_presentflag_lockable_backbuffer, gpu_err_invalid_call},
                 {"discard", gpu_swap_discard, 0, gpu_ok}};
    for (const auto& c : cases) {
        gpu_present_params p = params;
        p.multisample_type = samples;
        p.swap_effect = c.swap_effect;
        p.flags = c.flags;
        EXPECT_EQ(gpu_reset(device, &p), c.result) << c.what;
    }
    gpu_present_params got{};
    gpu_get_present_params(device, &got);
    EXPECT_EQ(got.multisample_type, samples);

    // The left half white on black, read back through the resolve.
    plain_states();
    ASSERT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target | gpu_clear_zbuffer, 0, 1.0f, 0), gpu_ok);
    ASSERT_EQ(gpu_begin_scene(device), gpu_ok);
    // The edge lies at column 16. The pixels read below, columns 4 and 28, are well away from it,
    // so partly covered pixels don't matter.
    EXPECT_EQ(draw_quad(0xFFFFFFFFu, 0, 0.5f, 0, k_size / 2), gpu_ok);
    gpu_end_scene(device);
    expect_pixel(read(4, 4), 255, 255, 255, "inside");
    expect_pixel(read(k_size - 4, 4), 0, 0, 0, "outside");
}

// On a window of the program's own, a back buffer of size 0 is the client area
// as it is at creation and at each Reset.
TEST(GpuWindow, BackBufferOfNoSizeIsTheWindowsClientArea)
{
    if (!window_display_available()) GTEST_SKIP() << "no display";
    // A class name can be registered once per process, so a repeated run of this test must not
    // register it again.
    static bool registered = false;
    if (!registered) {
        const window_class c{0, window_default_procedure, nullptr, resource_none, cursor_arrow, background_none,
                             "gpu test window"};
        ASSERT_NE(window_register_class(&c), 0);
        registered = true;
    }
    // A popup window has no border or caption, so its client area is the full 96 by 64.
    const window_handle window = window_create("gpu test window", "gpu", ws_popup, 0, 0, 96, 64, 0);
    ASSERT_NE(window, 0u);
    window_show(window, sw_show);
    gpu_d3d* d3d = gpu_create_d3d(gpu_sdk_version);
    ASSERT_NE(d3d, nullptr);
    gpu_present_params params{};
    params.windowed = 1;
    params.swap_effect = gpu_swap_copy;
    gpu_device* device = nullptr;
    ASSERT_EQ(gpu_create_device(d3d, gpu_adapter_default, gpu_devtype_hal, window,
                                gpu_create_hardware_vertexprocessing, &params, &device),
              gpu_ok);
    EXPECT_EQ(params.back_buffer_width, 96u);
    EXPECT_EQ(params.back_buffer_height, 64u);
    EXPECT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target, 0xFF336699u, 1.0f, 0), gpu_ok);
    EXPECT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_zbuffer, 0, 1.0f, 0), gpu_err_invalid_call)
        << "no depth buffer asked for";
    std::vector<uint8_t> bytes = read_back_buffer(device, 96, 64);
    // The last pixel of the last row, which shows that the buffer reaches the far corner of the
    // client area.
    EXPECT_EQ(rgb_at(bytes, 96, 95, 63).b, 0x99);
    EXPECT_EQ(gpu_present(device), gpu_ok);

    const window_placement bigger{sw_show, screen_rect{0, 0, 120, 80}};
    window_set_placement(window, &bigger);
    // Fresh parameters, because creation wrote 96 by 64 into the first ones and they would now ask
    // for that size instead of the window's.
    gpu_present_params again{};
    again.windowed = 1;
    again.swap_effect = gpu_swap_discard;
    ASSERT_EQ(gpu_reset(device, &again), gpu_ok);
    uint32_t w = 0, h = 0;
    gpu_get_back_buffer_size(device, &w, &h);
    EXPECT_EQ(w, 120u);
    EXPECT_EQ(h, 80u);

    // The window goes last, since the device presents to it.
    gpu_release_device(device);
    gpu_release_d3d(d3d);
    window_destroy(window);
}

TEST(GpuMatrix, OrthoOffCenterLeftHanded)
{
    gpu_matrix m;
    gpu_matrix_ortho_off_center_lh(&m, 0, 640, 0, 480, 0, 65535);
    // Row-vector layout, with the translation in the last row. For 0 to 640 the scale is 2 / 640
    // and the offset -1, so x = 0 lands on -1 and x = 640 on 1.
    const float expected[4][4] = {{2.0f / 640, 0, 0, 0}, {0, 2.0f / 480, 0, 0}, {0, 0, 1.0f / 65535, 0}, {-1, -1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m.m[i][j], expected[i][j]) << i << "," << j;
    // With bottom and top exchanged y runs down: pixel row 0 is the top.
    gpu_matrix_ortho_off_center_lh(&m, 0, 100, 50, 0, 0, 65535);
    // The scale is 2 / (0 - 50) and the offset 1: y = 0 gives 1, the top, and y = 50 gives -2 + 1
    // = -1, the bottom.
    EXPECT_FLOAT_EQ(m.m[1][1], -2.0f / 50);
    EXPECT_FLOAT_EQ(m.m[3][1], 1.0f);
}

}  // namespace
