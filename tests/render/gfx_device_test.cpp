// The device layer on a real device drawing offscreen: creation and its starting
// states, textures and their table, binding with the sampler cache, stage
// programs, resizing, the scene and blend caches, and what a drawn strip and
// drawn text put into the back buffer.
#include "render/gfx_device.h"

#include "diagnostics/console_log.h"
#include "host/host_settings.h"
#include "render/decoded_image.h"
#include "tests/render/offscreen_device.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t k_width = 64;
constexpr int32_t k_height = 48;

// A picture of width x height with the given RGB or RGBA bytes.
struct picture {
    // image points into bytes, so the picture must outlive each use of its image, and a copy would
    // still point at the original's buffer. An empty byte list stands for a picture without pixels
    // and gives a null pointer.
    decoded_image image{};
    std::vector<unsigned char> bytes;
    picture(int32_t w, int32_t h, int32_t components, std::vector<unsigned char> b) : bytes(std::move(b))
    {
        image.width = w;
        image.height = h;
        image.components = components;
        image.pixels[0] = bytes.empty() ? nullptr : bytes.data();
    }
};

class GfxDevice : public testing::Test {
protected:
    host_settings saved{};
    // Googletest calls TearDown even after a skip in SetUp. Without this flag it would then
    // overwrite *g_host with the empty saved record.
    bool set_up = false;
    temp_folder folder;
    console_log log{};

    void SetUp() override
    {
        // The skip comes before anything is changed, so there is nothing to undo on a machine
        // without an offscreen context.
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        saved = *g_host;
        set_up = true;
        // The back buffer size must be set before create_device, because there is no window to
        // take one from. The log is connected first as well, so that messages from the creation
        // end up in it.
        use_offscreen_back_buffer(k_width, k_height);
        ASSERT_TRUE(log_open_file(&log, (folder / "gfx_device_test.log").c_str()));
        g_host->log = &log;
        create_device();
        ASSERT_NE(g_gfx, nullptr);
    }

    void TearDown() override
    {
        if (!set_up) return;
        // The device goes while the test's host settings and log are still in place. The log is
        // closed last, when g_host no longer points to it.
        release_device();
        gpu_set_offscreen_size(0, 0);
        *g_host = saved;
        log_close_file(&log);
    }

    uint32_t render_state(uint32_t state)
    {
        // The odd start value shows up in the comparison if the device does not fill it in, where
        // a 0 could pass for a real state.
        uint32_t value = 0xDEADu;
        EXPECT_EQ(gpu_get_render_state(g_gfx->device, state, &value), gpu_ok);
        return value;
    }

    uint32_t stage_state(uint32_t stage, uint32_t state)
    {
        uint32_t value = 0xDEADu;
        EXPECT_EQ(gpu_get_texture_stage_state(g_gfx->device, stage, state, &value), gpu_ok);
        return value;
    }

    uint32_t sampler_state(uint32_t stage, uint32_t state)
    {
        uint32_t value = 0xDEADu;
        gpu_get_sampler_state(g_gfx->device, stage, state, &value);
        return value;
    }

    // Asks the device itself and not the layer's table, so that tests can tell what was sent from
    // what is merely remembered. Null means that nothing is bound.
    gpu_texture* bound(uint32_t stage)
    {
        gpu_texture* t = nullptr;
        gpu_get_texture(g_gfx->device, stage, &t);
        return t;
    }

    std::string last_log_line() const { return log.lines[(log.next + k_log_lines - 1) % k_log_lines]; }

    std::vector<uint8_t> back_buffer() { return read_back_buffer(g_gfx->device, k_width, k_height); }
    static rgb at(const std::vector<uint8_t>& bytes, int x, int y) { return rgb_at(bytes, k_width, x, y); }

    // Returns the new handle, counted from 1, or 0 on failure. The picture is gone when this
    // returns; only the handle outlives it.
    int one_pixel_texture(unsigned char r = 1, unsigned char g = 2, unsigned char b = 3)
    {
        picture p(1, 1, 3, {r, g, b});
        return create_texture(&p.image);
    }
};

TEST_F(GfxDevice, CreateLeavesTheStartingStates)
{
    EXPECT_NE(g_gfx->device, nullptr);
    EXPECT_NE(g_texture_table, nullptr);
    EXPECT_EQ(gfx_stage_count(), 8u);

    // The copy swap effect takes no multisampling: the device that is made is the
    // last try's, with none.
    gpu_present_params params{};
    gpu_get_present_params(g_gfx->device, &params);
    EXPECT_EQ(params.multisample_type, gpu_multisample_none);
    EXPECT_EQ(params.swap_effect, gpu_swap_copy);
    EXPECT_EQ(params.flags, gpu_presentflag_deviceclip);
    EXPECT_EQ(params.auto_depth_stencil_format, gpu_fmt_d16);

    const struct {
        uint32_t state, value;
    } states[] = {{gpu_rs_zenable, gpu_zb_true},       {gpu_rs_cullmode, gpu_cull_none},
                  {gpu_rs_lighting, 0},                {gpu_rs_specularenable, 1},
                  {gpu_rs_zfunc, gpu_cmp_lessequal},   {gpu_rs_alphablendenable, 0},
                  {gpu_rs_srcblend, gpu_blend_srcalpha}, {gpu_rs_destblend, gpu_blend_invsrcalpha},
                  {gpu_rs_alphatestenable, 0},         {gpu_rs_alphafunc, gpu_cmp_always},
                  {gpu_rs_alpharef, 0},                {gpu_rs_multisampleantialias, 1}};
    for (const auto& s : states) EXPECT_EQ(render_state(s.state), s.value) << "render state " << s.state;

    // The record keeps its own copies next to the device's states. The blend and alpha functions
    // decide from these copies whether to send anything, so their starting values matter on their
    // own.
    EXPECT_EQ(g_gfx->src_blend, 5);
    EXPECT_EQ(g_gfx->dest_blend, 6);
    EXPECT_EQ(g_gfx->alpha_func, 8);
    EXPECT_EQ(g_gfx->clear_colour, 0u);
    EXPECT_EQ(g_gfx->clear_depth, 1.0f);

    gpu_viewport vp;
    gpu_get_viewport(g_gfx->device, &vp);
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.height, 48u);
    EXPECT_EQ(vp.max_z, 1.0f);
    gpu_rect scissor;
    gpu_get_scissor_rect(g_gfx->device, &scissor);
    EXPECT_EQ(scissor.right, 64);
    EXPECT_EQ(scissor.bottom, 48);

    gpu_matrix m;
    gpu_get_transform(g_gfx->device, gpu_ts_projection, &m);
    // With a scale of 2 / 480 and an offset of -1, y = 0 lands on -1 and y = 480 on +1. The
    // projection does not depend on the 64 x 48 back buffer.
    EXPECT_FLOAT_EQ(m.m[1][1], 2.0f / 480) << "640 x 480 with y up";
    EXPECT_FLOAT_EQ(m.m[3][1], -1.0f);
    gpu_get_transform(g_gfx->device, gpu_ts_view, &m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);

    EXPECT_EQ(stage_state(0, gpu_tss_alphaarg1), gpu_ta_diffuse);
    EXPECT_EQ(stage_state(1, gpu_tss_colorop), gpu_top_disable);
    expect_rgb(at(back_buffer(), 10, 10), rgb{0, 0, 0}, 0, "cleared black");
}

TEST_F(GfxDevice, CreateTwiceMakesOneDeviceAndReleaseTwiceReleasesOnce)
{
    gfx_device* first = g_gfx;
    gpu_device* device = g_gfx->device;
    // A second call finds g_gfx already set and changes nothing. Releasing must put both globals
    // back to null, or the last create_device here would be skipped in the same way.
    create_device();
    EXPECT_EQ(g_gfx, first);
    EXPECT_EQ(g_gfx->device, device);
    release_device();
    EXPECT_EQ(g_gfx, nullptr);
    EXPECT_EQ(g_texture_table, nullptr);
    release_device();
    EXPECT_EQ(g_gfx, nullptr);
    create_device();  // the next run's device
    ASSERT_NE(g_gfx, nullptr);
    EXPECT_NE(g_gfx->device, nullptr);
}

TEST_F(GfxDevice, NoDrawingSurfaceRaisesNoD3d)
{
    const struct {
        const char* what;
        window_handle window;
        uint32_t offscreen;
    } cases[] = {{"no window and no offscreen target", 0, 0}, {"a window without a machine window", 7, k_width}};
    for (const auto& c : cases) {
        // The fixture has already made a device, and create_device does nothing while one exists,
        // so it has to go before each case.
        release_device();
        // A window handle takes precedence: in the second case handle 7 fails even though an
        // offscreen size is set.
        g_host->main_window = c.window;
        gpu_set_offscreen_size(c.offscreen, c.offscreen);
        std::string thrown;
        try {
            create_device();
        } catch (const char* text) {
            // The layer throws a plain C string and no exception object, so this handler has to
            // name const char*. The record is allocated before the throw, which is why it still
            // needs releasing.
            thrown = text;
        }
        EXPECT_EQ(thrown, "no d3d") << c.what;
        ASSERT_NE(g_gfx, nullptr) << "the record stays for the caller to release";
        release_device();
        EXPECT_EQ(g_gfx, nullptr);
    }
}

TEST_F(GfxDevice, TextureBytesAreBlueGreenRedAlpha)
{
    picture two(2, 1, 3, {255, 0, 0, 0, 255, 0});
    picture translucent(1, 1, 4, {10, 20, 30, 40});
    const int h2 = create_texture(&two.image);
    const int h4 = create_texture(&translucent.image);
    ASSERT_EQ(h2, 1);
    ASSERT_EQ(h4, 2);
    EXPECT_EQ(g_texture_table->slots[h2]->flags, 0u);

    gpu_locked_rect locked;
    ASSERT_EQ(gpu_lock_rect(g_texture_table->slots[h2]->texture, 0, &locked, nullptr, gpu_lock_readonly), gpu_ok);
    const uint8_t* b = static_cast<const uint8_t*>(locked.bits);
    // Red comes first in the picture and third in memory. A picture with three components gets
    // alpha 255, so its two pixels fill eight bytes. The vector copies them because the locked
    // pointer is only good until the unlock.
    EXPECT_EQ(std::vector<int>(b, b + 8), (std::vector<int>{0, 0, 255, 255, 0, 255, 0, 255}));
    gpu_unlock_rect(g_texture_table->slots[h2]->texture, 0);

    ASSERT_EQ(gpu_lock_rect(g_texture_table->slots[h4]->texture, 0, &locked, nullptr, gpu_lock_readonly), gpu_ok);
    b = static_cast<const uint8_t*>(locked.bits);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{30, 20, 10, 40}));
    gpu_unlock_rect(g_texture_table->slots[h4]->texture, 0);
}

TEST_F(GfxDevice, PicturesTheDeviceRefusesAreLoggedAndGiveNoHandle)
{
    const struct {
        const char* what;
        int32_t width, height, components;
        bool pixels;
    } cases[] = {{"grey picture", 2, 2, 1, true},
                 {"no pixel buffer", 2, 2, 3, false},
                 {"no width", 0, 2, 3, true},
                 {"wider than the device allows", 70000, 1, 3, true}};
    for (const auto& c : cases) {
        // The wide picture also gets only 16 bytes, so it has to be refused before any of its
        // pixels are read.
        picture p(c.width, c.height, c.components, c.pixels ? std::vector<unsigned char>(16) : std::vector<unsigned char>());
        EXPECT_EQ(create_texture(&p.image), 0) << c.what;
        EXPECT_EQ(last_log_line(), "failed create tex because invalid param") << c.what;
    }
}

TEST_F(GfxDevice, TheThousandthTextureFailsAndAFreedSlotIsReused)
{
    // Handles 1 to 999 are the whole table; 0 is left out because it means failure. After the
    // release slot 500 is the only free one, so the next texture must get exactly that handle.
    for (int i = 1; i <= 999; ++i) ASSERT_EQ(one_pixel_texture(), i);
    EXPECT_EQ(one_pixel_texture(), 0);
    EXPECT_EQ(last_log_line(), "WARNING: Had trouble creating a texture");
    release_texture(500);
    EXPECT_EQ(g_texture_table->slots[500], nullptr);
    EXPECT_EQ(one_pixel_texture(), 500);
}

TEST_F(GfxDevice, SetTextureSendsSamplerStatesOnlyWhenTheFlagsDiffer)
{
    const int handle = one_pixel_texture();
    texture_entry* entry = g_texture_table->slots[handle];
    entry->flags = clamp_u | clamp_v | linear_filter;
    set_texture(0, handle);
    EXPECT_EQ(bound(0), entry->texture);
    EXPECT_EQ(g_texture_table->stage_textures[0], entry);
    EXPECT_EQ(sampler_state(0, gpu_samp_addressu), gpu_taddress_clamp);
    EXPECT_EQ(sampler_state(0, gpu_samp_addressv), gpu_taddress_clamp);
    EXPECT_EQ(sampler_state(0, gpu_samp_magfilter), gpu_texf_linear);
    EXPECT_EQ(sampler_state(0, gpu_samp_minfilter), gpu_texf_linear);
    EXPECT_EQ(sampler_state(0, gpu_samp_mipfilter), gpu_texf_none);

    // Behind the layer's back: a second bind with the same flags leaves the sampler
    // alone but sends the texture again.
    gpu_set_sampler_state(g_gfx->device, 0, gpu_samp_addressu, gpu_taddress_wrap);
    gpu_set_texture(g_gfx->device, 0, nullptr);
    set_texture(0, handle);
    EXPECT_EQ(sampler_state(0, gpu_samp_addressu), gpu_taddress_wrap);
    EXPECT_EQ(bound(0), entry->texture);

    // Another entry with other flags on the same stage: sent.
    const int other = one_pixel_texture();
    g_texture_table->slots[other]->flags = mip_linear;
    set_texture(0, other);
    EXPECT_EQ(sampler_state(0, gpu_samp_addressv), gpu_taddress_wrap);
    EXPECT_EQ(sampler_state(0, gpu_samp_magfilter), gpu_texf_point);
    EXPECT_EQ(sampler_state(0, gpu_samp_mipfilter), gpu_texf_linear);
    // Puts the first entry back on stage 0, so that the next check can tell an untouched device
    // from a cleared one.
    set_texture(0, handle);

    // Handle 0 empties the cache and leaves the device as it was.
    set_texture(0, 0);
    EXPECT_EQ(g_texture_table->stage_textures[0], nullptr);
    EXPECT_EQ(bound(0), entry->texture);

    // A stage past the last is the last; a handle past 999 is 999.
    set_texture(8, handle);
    EXPECT_EQ(bound(7), entry->texture);
    EXPECT_EQ(g_texture_table->stage_textures[7], entry);
    // The entry is lent to slot 999 and taken out of its own, so handle 5000 can only find it by
    // being limited to 999. Afterwards it goes back, and the table again holds it once, under the
    // handle it was created with.
    g_texture_table->slots[999] = entry;
    g_texture_table->slots[handle] = nullptr;
    set_texture(1, 5000);
    EXPECT_EQ(bound(1), entry->texture);
    g_texture_table->slots[handle] = entry;
    g_texture_table->slots[999] = nullptr;
}

TEST_F(GfxDevice, ReleaseTextureUnbindsEveryStage)
{
    const int keep = one_pixel_texture();
    const int handle = one_pixel_texture();
    set_texture(0, keep);
    set_texture(3, handle);
    release_texture(handle);
    EXPECT_EQ(g_texture_table->slots[handle], nullptr);
    EXPECT_EQ(g_texture_table->stage_textures[3], nullptr);
    // The device loses its texture on all eight stages, even those showing another one, while the
    // table still remembers the other entry for stage 0. Binding it again works because
    // set_texture sends the texture even when the flags have not changed.
    EXPECT_EQ(g_texture_table->stage_textures[0], g_texture_table->slots[keep]);
    for (uint32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(bound(stage), nullptr) << stage;
}

TEST_F(GfxDevice, ClearColourTakesComponentsFromZeroToOne)
{
    // The wanted bytes fit a scale of 256, cut and then held at 255: 0.75 gives 192 = 0xC0, where
    // a scale of 255 would give 191, and 1.0 gives 256, which becomes 255. Negative components
    // become 0 and the alpha byte stays 0.
    const struct {
        float r, g, b;
        uint32_t colour;
    } cases[] = {{1.0f, 0.5f, 0.0f, 0x00FF8000u}, {2.0f, -1.0f, 0.001f, 0x00FF0000u}, {0.25f, 0.75f, 1e30f, 0x0040C0FFu}};
    for (const auto& c : cases) {
        set_clear_colour(c.r, c.g, c.b);
        EXPECT_EQ(g_gfx->clear_colour, c.colour);
    }
    set_clear_colour(1.0f, 0.5f, 0.0f);
    clear_target();
    expect_rgb(at(back_buffer(), 63, 47), rgb{255, 128, 0}, 0, "cleared");
}

TEST_F(GfxDevice, StageProgramsSetTheirStagesAndDisableTheRest)
{
    struct setting {
        uint32_t stage, state, value;
    };
    // Each case lists the states a program must leave behind and the first stage it must switch
    // off. A value of 99 means that the program does not touch that state. The last two cases show
    // that the line "use next" moves on to the next stage, and that a line with an unknown target,
    // or an unknown operator, does not stop the rest.
    const struct {
        const char* text;
        std::vector<setting> settings;
        uint32_t first_disabled;
    } cases[] = {
        {"rgb = texture * diffuse\na = texture * diffuse",
         {{0, gpu_tss_colorop, gpu_top_modulate}, {0, gpu_tss_colorarg1, gpu_ta_texture},
          {0, gpu_tss_colorarg2, gpu_ta_diffuse}, {0, gpu_tss_alphaop, gpu_top_modulate},
          {0, gpu_tss_alphaarg1, gpu_ta_texture}, {0, gpu_tss_alphaarg2, gpu_ta_diffuse}},
         1},
        {"rgb = diffuse",
         {{0, gpu_tss_colorop, gpu_top_selectarg1}, {0, gpu_tss_colorarg1, gpu_ta_diffuse},
          {0, gpu_tss_colorarg2, gpu_ta_current}, {0, gpu_tss_alphaop, 99}},
         1},
        {"rgb = factor + specular\nuse next\nrgb = previous - constant\nalpha = m - r",
         {{0, gpu_tss_colorop, gpu_top_add}, {0, gpu_tss_colorarg1, gpu_ta_tfactor},
          {0, gpu_tss_colorarg2, gpu_ta_specular}, {0, gpu_tss_alphaop, 99},
          {1, gpu_tss_colorop, gpu_top_subtract}, {1, gpu_tss_colorarg1, gpu_ta_current},
          {1, gpu_tss_colorarg2, gpu_ta_constant}, {1, gpu_tss_alphaop, gpu_top_subtract},
          {1, gpu_tss_alphaarg1, gpu_ta_selectmask}, {1, gpu_tss_alphaarg2, gpu_ta_temp}},
         2},
        {"x = texture * diffuse\nrgb = texture ? xyz\n",
         {{0, gpu_tss_colorop, gpu_top_selectarg1}, {0, gpu_tss_colorarg1, gpu_ta_texture},
          {0, gpu_tss_colorarg2, gpu_ta_current}, {0, gpu_tss_alphaop, 99}, {0, gpu_tss_alphaarg1, 99}},
         1},
    };
    for (const auto& c : cases) {
        // Fills the states with 99 first, so that whatever the previous program left behind cannot
        // pass for the work of this one.
        for (uint32_t stage = 0; stage < 8; ++stage)
            for (uint32_t state = gpu_tss_colorop; state <= gpu_tss_alphaarg2; ++state)
                gpu_set_texture_stage_state(g_gfx->device, stage, state, 99);
        set_stage_program(c.text);
        for (const setting& s : c.settings)
            EXPECT_EQ(stage_state(s.stage, s.state), s.value) << c.text << " stage " << s.stage << " state " << s.state;
        for (uint32_t stage = 0; stage < 8; ++stage) {
            // From this stage on both operations must be off; before it neither may be, and a
            // state still at 99 counts as not off.
            const bool disabled = stage >= c.first_disabled;
            EXPECT_EQ(stage_state(stage, gpu_tss_colorop) == gpu_top_disable, disabled) << c.text << " " << stage;
            EXPECT_EQ(stage_state(stage, gpu_tss_alphaop) == gpu_top_disable, disabled) << c.text << " " << stage;
        }
    }
}

TEST_F(GfxDevice, ResizeResetsOnlyForAnotherSize)
{
    gpu_font* font = nullptr;
    ASSERT_EQ(gpu_create_font(g_gfx->device, 20, 0, 700, 0, 0, 1, 0, 0, 0, "arial", &font), gpu_ok);
    g_gfx->font = font;

    // The same size must not reset the device. The font pointer stays the same, and lighting keeps
    // the 0 it got at creation.
    resize_device(k_width, k_height);
    EXPECT_EQ(g_gfx->font, font);
    EXPECT_EQ(render_state(gpu_rs_lighting), 0u) << "no reset: the state stays";

    // The offscreen target has to have its new size before resize_device resets the device to it.
    gpu_set_offscreen_size(80, 60);
    resize_device(80, 60);
    EXPECT_NE(g_gfx->font, nullptr) << "the caption's font is made again after the reset";
    EXPECT_EQ(g_host->back_buffer_width, 80);
    EXPECT_EQ(g_host->back_buffer_height, 60);
    // The device's default for lighting is 1, so this reading proves that a reset took place and
    // that resize_device does not put the starting states back.
    EXPECT_EQ(render_state(gpu_rs_lighting), 1u) << "reset: back to the device's default";
    uint32_t w = 0, h = 0;
    gpu_get_back_buffer_size(g_gfx->device, &w, &h);
    EXPECT_EQ(w, 80u);
    EXPECT_EQ(h, 60u);
    gpu_present_params params{};
    gpu_get_present_params(g_gfx->device, &params);
    // The reset uses other presentation settings than the creation, which asked for the copy swap
    // effect and the device clip flag.
    EXPECT_EQ(params.swap_effect, gpu_swap_discard);
    EXPECT_EQ(params.flags, 0u);

    // A device that never had a font gets none from a resize.
    gpu_release_font(g_gfx->font);
    // The font has just been released, so the pointer is cleared; otherwise the resize would take
    // it for a live font and release it again.
    g_gfx->font = nullptr;
    gpu_set_offscreen_size(96, 64);
    resize_device(96, 64);
    EXPECT_EQ(g_gfx->font, nullptr);

    // Without a device the call only records the new size in the host settings.
    release_device();
    resize_device(100, 90);
    EXPECT_EQ(g_host->back_buffer_width, 100);
    EXPECT_EQ(g_host->back_buffer_height, 90);
}

TEST_F(GfxDevice, BeginSceneTurnsBlendingOffAndTheCachesSkipRepeats)
{
    EXPECT_EQ(render_state(gpu_rs_alphablendenable), 0u) << "factors set at creation, blending not on";
    ASSERT_EQ(begin_scene(), 0);
    EXPECT_EQ(render_state(gpu_rs_alphablendenable), 0u);
    // begin_scene also changes the remembered factors and alpha function. They no longer match
    // what set_alpha_blend and set_alpha_test_off ask for, so the first call of each in a frame
    // goes through to the device.
    EXPECT_EQ(g_gfx->src_blend, 2);
    EXPECT_EQ(g_gfx->dest_blend, 1);
    EXPECT_EQ(g_gfx->alpha_func, 0);

    set_alpha_blend();
    EXPECT_EQ(render_state(gpu_rs_alphablendenable), 1u);
    // Changed on the device alone. If the state is still 0 after the second call, that call
    // stopped at the cache; this also means that code which bypasses the layer has to restore what
    // it changes.
    gpu_set_render_state(g_gfx->device, gpu_rs_alphablendenable, 0);
    set_alpha_blend();
    EXPECT_EQ(render_state(gpu_rs_alphablendenable), 0u) << "the cache says it is on already";

    gpu_set_render_state(g_gfx->device, gpu_rs_alphatestenable, 1);
    set_alpha_test_off();
    EXPECT_EQ(render_state(gpu_rs_alphatestenable), 0u);
    gpu_set_render_state(g_gfx->device, gpu_rs_alphatestenable, 1);
    set_alpha_test_off();
    EXPECT_EQ(render_state(gpu_rs_alphatestenable), 1u) << "the cache says it is off already";
    // The device's error code comes back as a signed number, hence the cast. The same code is
    // returned when there is no device at all.
    EXPECT_EQ(begin_scene(), static_cast<int32_t>(0x8876086Cu)) << "a scene is already open";
    end_scene();

    release_device();
    EXPECT_EQ(begin_scene(), static_cast<int32_t>(0x8876086Cu));
}

TEST_F(GfxDevice, VertexFormatBitsAddUp)
{
    // set_fvf_bit adds to what is already in the record, so the test starts from an empty format.
    g_gfx->fvf = 0;
    for (int index : {3, 0, 4, 6}) set_fvf_bit(index, true);
    uint32_t fvf = 0;
    gpu_get_fvf(g_gfx->device, &fvf);
    EXPECT_EQ(fvf, 0x1C2u);
    set_fvf_bit(7, true);
    EXPECT_EQ(g_gfx->fvf & gpu_fvf_texcount_mask, 0x300u) << "TEX1 and TEX2 together read as TEX3";
    // Index 4 stands for the bit 0x80: the format was 0x1C2, index 7 added 0x200 to make 0x3C2,
    // and without 0x80 it is 0x342.
    set_fvf_bit(4, false);
    gpu_get_fvf(g_gfx->device, &fvf);
    EXPECT_EQ(fvf, 0x342u);
}

// The drawing's own vertex: 28 bytes the device reads, 8 the drawing keeps.
struct mesh_vertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float tu, tv, rest_tu, rest_tv;
};
// Position, two colours and one texture pair make 12 + 8 + 8 = 28 bytes. The remaining 8 are
// skipped only because the draw call passes the full size as its stride.
static_assert(sizeof(mesh_vertex) == 36, "the device reads 36-byte vertices");

TEST_F(GfxDevice, DrawnStripIsTextureTimesDiffusePlusSpecularBlendedOver)
{
    // A 2 x 2 picture, a quadrant each, sampled nearest and clamped.
    const unsigned char texels[4][3] = {{200, 100, 40}, {40, 220, 160}, {60, 60, 250}, {250, 250, 250}};
    picture p(2, 2, 3, std::vector<unsigned char>(&texels[0][0], &texels[0][0] + 12));
    const int handle = create_texture(&p.image);
    ASSERT_NE(handle, 0);
    g_texture_table->slots[handle]->flags = clamp_u | clamp_v;

    // A 3 x 3 mesh over (8, 8)-(56, 40), one strip with its degenerate joins.
    const int rows = 3, cols = 3;
    const uint8_t alpha = 192, red = 255, green = 128, blue = 255;
    const uint32_t diffuse = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    const uint32_t specular = 0x00201000u;  // red 32, green 16
    mesh_vertex vertices[rows * cols];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float fx = c / float(cols - 1), fy = r / float(rows - 1);
            vertices[r * cols + c] = mesh_vertex{8 + 48 * fx, 8 + 32 * fy, 0, diffuse, specular, fx, fy, fx, fy};
        }
    std::vector<uint16_t> indices;
    // Each row pair gives six indices in a zigzag, and the join repeats its last index and adds
    // the first of the next pair: 0 3 1 4 2 5, 5 3, 3 6 4 7 5 8. These 14 indices make 12
    // triangles, four of which repeat a corner and cover nothing; the other eight fill the four
    // squares.
    for (int r = 0; r < rows - 1; ++r) {
        for (int c = 0; c < cols; ++c) {
            indices.push_back(uint16_t(r * cols + c));
            indices.push_back(uint16_t((r + 1) * cols + c));
        }
        if (r < rows - 2) {
            indices.push_back(uint16_t((r + 2) * cols - 1));
            indices.push_back(uint16_t((r + 1) * cols));
        }
    }

    ASSERT_EQ(begin_scene(), 0);
    set_viewport(k_width, k_height);
    set_projection(k_width, k_height, 0);
    apply_viewport();
    set_clear_colour(0.25f, 0.5f, 0.75f);  // 64, 128, 192
    // This has to come after begin_scene, which turns blending off.
    set_alpha_blend();
    clear_target();
    g_gfx->fvf = 0;
    for (int index : {3, 0, 4, 6}) set_fvf_bit(index, true);
    set_texture(0, handle);
    set_stage_program("rgb = texture * diffuse\na = texture * diffuse");
    ASSERT_EQ(gpu_draw_indexed_primitive_up(g_gfx->device, gpu_pt_trianglestrip, 0, rows * cols,
                                            uint32_t(indices.size() - 2), indices.data(), gpu_fmt_index16, vertices,
                                            sizeof(mesh_vertex)),
              gpu_ok);
    end_scene();
    present();

    const std::vector<uint8_t> frame = back_buffer();
    const rgb background{64, 128, 192};
    const float a = alpha / 255.0f;
    // Texture times diffuse plus specular, held at 255, then blended by alpha 192 / 255. For the
    // first texel's red: 200 * 255 / 255 + 32 = 232, then 232 * 0.753 + 64 * 0.247 = 190. The cap
    // matters for the last texel, where red would be 282. The picture has no alpha of its own, so
    // only the diffuse alpha counts.
    auto expected = [&](const unsigned char* t) {
        auto channel = [&](int tex, int dif, int added, int dst) {
            const float src = std::fmin(tex * dif / 255.0f + added, 255.0f);
            return int(std::lround(src * a + dst * (1 - a)));
        };
        return rgb{channel(t[0], red, 32, background.r), channel(t[1], green, 16, background.g),
                   channel(t[2], blue, 0, background.b)};
    };
    expect_rgb(at(frame, 16, 14), expected(texels[0]), 2, "top left: first texel");
    expect_rgb(at(frame, 48, 14), expected(texels[1]), 2, "top right");
    expect_rgb(at(frame, 16, 34), expected(texels[2]), 2, "bottom left");
    expect_rgb(at(frame, 48, 34), expected(texels[3]), 2, "bottom right");
    expect_rgb(at(frame, 3, 3), background, 0, "outside the mesh");
    expect_rgb(at(frame, 60, 44), background, 0, "outside the mesh");
    // Stays one pixel inside the mesh, which covers 8 to 56 by 8 to 40, so that the rule for edge
    // pixels plays no part. A pixel still in the background colour would mean a missing triangle.
    for (int y = 9; y < 39; ++y)
        for (int x = 9; x < 55; ++x) {
            const rgb c = at(frame, x, y);
            ASSERT_FALSE(c.r == background.r && c.g == background.g && c.b == background.b)
                << "a hole in the strip at " << x << "," << y;
        }
}

// The bounding box of the pixels brighter than a threshold in one channel.
struct box {
    // An empty box starts inside out, with left above right, so the first lit pixel sets all four
    // sides.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, brightest = 0;
};

// channel is the byte within a pixel, in the back buffer's blue, green, red order: 2 is red and 1
// is green. The brightest value is taken before the threshold of 64, so it is also right for a
// picture too dim to have a box.
box lit(const std::vector<uint8_t>& frame, int channel)
{
    box b;
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x) {
            const int v = frame[(y * k_width + x) * 4 + channel];
            if (v > b.brightest) b.brightest = v;
            if (v <= 64) continue;
            if (x < b.left) b.left = x;
            if (x > b.right) b.right = x;
            if (y < b.top) b.top = y;
            if (y > b.bottom) b.bottom = y;
        }
    return b;
}

TEST_F(GfxDevice, TextIsDrawnFromTheRectanglesTopLeft)
{
    draw_text(10, 12, "H", 255, 255, 255, 255, 100, 100);  // no font yet: nothing
    ASSERT_EQ(gpu_create_font(g_gfx->device, 20, 0, 700, 0, 0, 1, 0, 0, 0, "arial", &g_gfx->font), gpu_ok);

    // The ASSERT returns only from this lambda, so after a failed begin_scene the checks below
    // still run, on the old picture. The frame is read without present, straight from the back
    // buffer.
    auto frame_with = [&](int x, int y, uint8_t alpha, int width) {
        ASSERT_EQ(begin_scene(), 0);
        set_clear_colour(0, 0, 0);
        clear_target();
        draw_text(x, y, "H", 255, 0, 0, alpha, width, 100);
        end_scene();
    };
    frame_with(10, 12, 255, 100);
    const box first = lit(back_buffer(), 2);
    // 20 pixels of cell: an ascent of 16 puts the baseline at 28, and a bold H stands
    // about 12.3 pixels on it.
    EXPECT_GE(first.left, 10);
    EXPECT_LE(first.left, 13);
    EXPECT_GE(first.top, 14);
    EXPECT_LE(first.top, 17);
    EXPECT_GE(first.bottom, 26);
    EXPECT_LE(first.bottom, 27);
    EXPECT_GE(first.right - first.left, 8);
    EXPECT_LE(first.right - first.left, 12);
    // A stem is solid ink: full red, or a little less where the font's glyphs are
    // sampled filtered (D3DX under Wine).
    EXPECT_GE(first.brightest, 240);
    EXPECT_EQ(lit(back_buffer(), 1).brightest, 0) << "red text has no green";

    // Moved by the rectangle, the same pixels; a rectangle too small does not clip.
    frame_with(30, 20, 128, 1);
    const box moved = lit(back_buffer(), 2);
    // The text moved from (10, 12) to (30, 20), so each side of the box shifts by 20 and 8. Half
    // alpha leaves the stem at about 128, still above the threshold, so the box keeps its size.
    EXPECT_EQ(moved.left, first.left + 20);
    EXPECT_EQ(moved.top, first.top + 8);
    EXPECT_EQ(moved.right, first.right + 20);
    EXPECT_EQ(moved.bottom, first.bottom + 8);
    EXPECT_NEAR(moved.brightest, first.brightest * 128 / 255, 1) << "half alpha over black";
}

TEST_F(GfxDevice, LoaderThreadTexturesWaitForTheMainThread)
{
    // The flags are atomic because both threads use them while both are running. handle is plain:
    // the main thread reads it after os_thread_close and so relies on that call waiting for the
    // thread to end.
    struct job {
        int handle;
        std::atomic<bool> releasing, released;
    } j{0, {false}, {false}};
    os_thread* maker = os_thread_start(
        [](void* p) {
            // The picture dies with the thread function, before the main thread uploads, so the
            // pending upload must not need it any more.
            picture pic(1, 1, 3, {9, 8, 7});
            static_cast<job*>(p)->handle = create_texture(&pic.image);
        },
        &j, true, nullptr);
    ASSERT_NE(maker, nullptr);
    os_thread_close(maker);
    ASSERT_NE(j.handle, 0);
    EXPECT_EQ(gpu_pending_uploads(g_gfx->device), 1u) << "the device copy waits for the main thread";
    ASSERT_EQ(begin_scene(), 0);
    EXPECT_EQ(gpu_pending_uploads(g_gfx->device), 0u) << "uploaded as the frame began";

    // A release from the loader waits until the frame's drawing is over.
    set_texture(0, j.handle);
    os_thread* releaser = os_thread_start(
        [](void* p) {
            job* j = static_cast<job*>(p);
            // Set just before the call, so that the main thread's wait ends when the release is
            // about to start and the 50 ms are spent on the release itself.
            j->releasing = true;
            release_texture(j->handle);
            j->released = true;
        },
        &j, true, nullptr);
    ASSERT_NE(releaser, nullptr);
    while (!j.releasing) os_sleep(1);
    os_sleep(50);  // time enough to get past the frame if it did not wait for it
    EXPECT_FALSE(j.released.load());
    EXPECT_NE(bound(0), nullptr);
    // The scene has to end before os_thread_close: the releaser waits for the frame and the main
    // thread would wait for the releaser, so the other order would never finish.
    end_scene();
    os_thread_close(releaser);
    EXPECT_TRUE(j.released.load());
    EXPECT_EQ(bound(0), nullptr);
}

}  // namespace
